#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::cli {

// A piece of an input that converts on its own exactly as it does inside the whole.
struct Range {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::optional<std::uint64_t> records; // when the cut counted them
};

// Where an input may be cut without changing what any piece converts to.
enum class Cut {
    any_byte,        // single-byte pages and single-byte sources
    character,       // a UTF-8 source: between two characters, never inside one
    fixed,           // between fixed-length records of EBCDIC
    rdw,             // between variable-length records behind descriptor words
    line,            // after a line feed: lines becoming records
    rdw_le,          // the same with little-endian lengths
    rdw_le_end,      // the same with little-endian lengths after two zero bytes
    rdw_data,        // records behind descriptor words that give the data's length alone
    rdw_le_data,     // the same with little-endian lengths
    rdw_le_end_data, // the same with little-endian lengths after two zero bytes
    bdw,             // between blocks of records behind descriptor words (RECFM VB)
    vbs,             // between blocks whose first segment begins a record (RECFM VBS)
    whole,           // a mixed page, whose shift state runs through the input: never cut
};

// Whether `cut` finds its places by checking descriptor words.
[[nodiscard]] constexpr bool described(Cut cut) noexcept {
    return cut == Cut::rdw || cut == Cut::rdw_le || cut == Cut::rdw_le_end ||
           cut == Cut::rdw_data || cut == Cut::rdw_le_data || cut == Cut::rdw_le_end_data ||
           cut == Cut::bdw || cut == Cut::vbs;
}

// A record descriptor word may give at most this length, the word included.
inline constexpr std::size_t RDW_LONGEST = 32760;

// Where a walk over records behind descriptor words stops.
struct Walk {
    std::uint64_t end = 0;     // the first record boundary at or past the goal
    std::uint64_t records = 0; // begun on the way
    bool broke = false;        // a descriptor the conversion refuses, or a record cut by the end
    bool open = false;         // inside a spanned record
};

// Walks the records of `cut` from `from`, a record boundary, to the first boundary at or past
// `goal`, checking each word as the conversion does.
[[nodiscard]] Walk walk_records(std::string_view data, Cut cut, std::uint64_t from,
                                std::uint64_t goal);

// Whether a range of `cut` may start at `offset` of `data`, as far as the bytes alone tell.
[[nodiscard]] bool safe_start(std::string_view data, std::uint64_t offset, Cut cut,
                              std::size_t record_length);

// Whether the records of `cut` break within the first few from the start of `data`, before a run
// of them as long as a cut needs: the conversion then fails there too, and nothing can be cut.
[[nodiscard]] bool broken_start(std::string_view data, Cut cut);

// Cuts `data` into at most `wanted` ranges of about equal length at safe boundaries. Record cuts
// of descriptor words are found by checking a run of descriptors at a guessed place and kept only
// once a walk from the previous boundary lands on them; a place that cannot be checked so merges
// with its neighbour. The walks run on up to `threads` threads.
[[nodiscard]] std::vector<Range> plan(std::string_view data, std::size_t wanted, Cut cut,
                                      std::size_t record_length, unsigned threads);

// The records behind descriptor words from `from`, a record boundary of `data`, up to `offset`,
// when a walk from there lands on `offset` between two records.
[[nodiscard]] std::optional<std::uint64_t> records_before(std::string_view data,
                                                          std::uint64_t offset, Cut cut = Cut::rdw,
                                                          std::uint64_t from = 0);

// One range as a line of JSON: {"offset":0,"length":1048576,"records":1024}.
[[nodiscard]] std::string to_json(const Range& range);

} // namespace quorvex::cli
