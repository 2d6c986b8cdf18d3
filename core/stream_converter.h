#pragma once

#include "core/conversion.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvex {

// The output a record layout lets grow from one feed before it hands back the rest of the input:
// padding short lines to long records would otherwise multiply a piece many times over.
inline constexpr std::size_t STREAM_PIECE = std::size_t{1} << 20;

// A record descriptor word: a big-endian length that counts the word itself, then two zeros.
inline constexpr std::size_t RDW_SIZE = 4;
inline constexpr std::size_t RDW_MAX_DATA = 0xFFFF - RDW_SIZE;

// Data that breaks the record layout; what() names the line or the offset, not the input.
class RecordError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What one conversion of a stream does; the codec names are those of the core's tables.
struct StreamSettings {
    bool to_target = true; // EBCDIC to the target, or the target's encoding to EBCDIC
    std::string codepage = "cp037";
    std::string target = "ascii";
    ErrorMode errors = ErrorMode::strict;
    bool swap_lf_nl = false;
    std::size_t record_length = 0; // fixed-length records when not 0
    bool rdw = false;              // variable-length records behind descriptor words
};

// Where a piece cut from a larger stream at a safe place begins, so that its failures name places
// in the whole stream.
struct StreamStart {
    std::uint64_t offset = 0;     // bytes before the piece
    std::uint64_t position = 0;   // those that failure positions count: all but descriptor words
    std::uint64_t characters = 0; // characters in those bytes, for a UTF-8 source
    std::uint64_t line = 1;       // the number of the piece's first line, for lines to records
};

// The data length of the record whose descriptor word `rdw` (RDW_SIZE bytes) starts at `offset`;
// throws RecordError when the word is malformed.
[[nodiscard]] std::size_t rdw_data_length(std::string_view rdw, std::uint64_t offset);

// The failure of an input that ends `missing` bytes short of the record of `length` bytes at
// `record_offset`.
[[nodiscard]] RecordError ends_inside(std::uint64_t record_offset, std::size_t missing,
                                      std::size_t length);

// The failure of an input that ends inside the descriptor word at `offset`.
[[nodiscard]] RecordError ends_inside_rdw(std::uint64_t offset);

// Converts a stream given in pieces through the chunked transcoder. EBCDIC records (fixed, or
// behind descriptor words) become one line each; lines become EBCDIC records (fixed ones padded
// with spaces, or variable ones behind a descriptor word). With no record layout the stream is
// converted as one run of bytes.
class StreamConverter {
public:
    explicit StreamConverter(const StreamSettings& settings, const StreamStart& start = {});
    StreamConverter(StreamConverter&&) noexcept;
    StreamConverter& operator=(StreamConverter&&) noexcept;
    ~StreamConverter();

    // Converts the start of the `n` bytes at `data` into `out` and returns how many it took: all of
    // them, unless `out` has grown to STREAM_PIECE. The bytes are only read: a read-only mapping
    // will do.
    // Throws ConversionError or RecordError; the bytes converted before a failure are in `out`.
    std::size_t feed(const char* data, std::size_t n, Bytes& out);
    // Ends the input: converts what is still held and reports a record left incomplete. Output
    // longer than STREAM_PIECE (the padding of a long record) comes in pieces: call it again
    // until it returns true.
    [[nodiscard]] bool finish(Bytes& out);

    struct Layout;

private:
    std::unique_ptr<Layout> layout_;
};

} // namespace quorvex
