#pragma once

#include "core/records/framing.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvex::records {

// A piece of an input that converts on its own exactly as it does inside the whole.
struct Range {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::optional<std::uint64_t> records; // when the cut counted them
};

// Where text that holds no records may be cut.
enum class TextCut : std::uint8_t {
    any_byte,  // single-byte pages and single-byte sources
    character, // a UTF-8 source: between two characters, never inside one
    line,      // after a line feed: lines becoming records
    whole,     // a mixed page, whose shift state runs through the input: never cut
};

// Where an input may be cut without changing what any piece converts to: between text units, or
// between the records of a framing.
using Cut = std::variant<TextCut, RecordFraming>;

// Whether `cut` finds its places by checking descriptor words.
[[nodiscard]] constexpr bool described(const Cut& cut) noexcept {
    const RecordFraming* f = std::get_if<RecordFraming>(&cut);
    return f && described(f->framing);
}

// A record descriptor word may give at most this length, the word included.
inline constexpr std::size_t RDW_LONGEST = 32760;

// The length of the fixed record at the start of `head`, as many bytes as its longest form takes
// or fewer where the file ends, as DEPENDING ON makes it; 0 where it cannot be measured.
using Measure = std::function<std::size_t(std::string_view)>;

// Runs `each(k)` for every k below `count`, on as many threads as the caller gives it.
using Spread = std::function<void(std::size_t count, const std::function<void(std::size_t)>& each)>;

// Where a walk over records stops.
struct Walk {
    std::uint64_t end = 0;     // the first record boundary at or past the goal
    std::uint64_t records = 0; // begun on the way
    bool broke = false;        // a descriptor the conversion refuses, or a record cut by the end
    bool open = false;         // inside a spanned record
};

// Walks the records of `framing` from `from`, a record boundary, to the first boundary at or past
// `goal`, checking each word as the reader does; fixed records by arithmetic, or measured one by
// one with `measure` when `framing.measured`.
[[nodiscard]] Walk walk_records(std::string_view data, const RecordFraming& framing,
                                std::uint64_t from, std::uint64_t goal,
                                const Measure& measure = {});

// Whether a range of `cut` may start at `offset` of `data`, as far as the bytes alone tell:
// descriptor words are checked over a run of them, measured records not at all.
[[nodiscard]] bool safe_start(std::string_view data, std::uint64_t offset, const Cut& cut);

// Whether the records of `cut` break within the first few from the start of `data`, before a run
// of them as long as a cut needs: the conversion then fails there too, and nothing can be cut.
[[nodiscard]] bool broken_start(std::string_view data, const Cut& cut);

// Cuts `data` into at most `wanted` ranges of about equal length at safe boundaries. Record cuts
// of descriptor words are found by checking a run of descriptors at a guessed place and kept only
// once a walk from the previous boundary lands on them; a place that cannot be checked so merges
// with its neighbour. The walks are spread by `spread`, one after another without it. Measured
// records are cut at the first boundary past each place, measured on the way with `measure`;
// where one cannot be measured, one range holds the rest.
[[nodiscard]] std::vector<Range> plan(std::string_view data, std::size_t wanted, const Cut& cut,
                                      const Spread& spread = {}, const Measure& measure = {});

// The records of `framing` from `from`, a record boundary of `data`, up to `offset`, when a walk
// from there lands on `offset` between two records.
[[nodiscard]] std::optional<std::uint64_t> records_before(std::string_view data,
                                                          std::uint64_t offset,
                                                          const RecordFraming& framing,
                                                          std::uint64_t from = 0);

} // namespace quorvex::records
