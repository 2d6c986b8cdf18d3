#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvex::detail {

enum class FailureKind : std::uint8_t {
    unsupported_codec,
    unknown_mode,
    unassigned_byte, // an EBCDIC page leaves the byte unassigned
    unassigned_pair, // a mixed page leaves the double-byte code unassigned
    incomplete_pair, // a lead byte without its trail
    unpaired_shift_out,
    outside_7bit_byte, // ascii decoding
    invalid_start,     // utf-8
    invalid_continuation,
    unexpected_end,
    no_mapping,        // encoding to an EBCDIC page
    outside_7bit_char, // encoding to ascii
    outside_8bit_char, // encoding to latin-1
    lone_surrogate,    // encoding to utf-8
    not_a_code_point,  // above U+10FFFF
    hex_not_ascii,
    hex_odd_count,
    hex_bad_digit,
};

// What went wrong, where, with which codec; describe() words it once for every surface.
struct Failure {
    FailureKind kind;
    std::string_view codec; // or the unknown mode's name
    std::uint64_t position = 0;
    std::uint32_t unit = 0;     // the byte, the character, or the hex character
    std::uint8_t unit_len = 1;  // bytes in a multi-byte utf-8 unit
    std::uint8_t bytes[4] = {}; // those bytes
};

struct SingleByteCodec;
enum class Utf8Status : std::uint8_t;

// The failure of a byte that a single-byte codec cannot decode.
[[nodiscard]] Failure byte_failure(const SingleByteCodec& codec, std::uint8_t byte,
                                   std::uint64_t position);
// The failure of a code point that a single-byte codec cannot encode.
[[nodiscard]] Failure encode_failure(const SingleByteCodec& codec, char32_t cp,
                                     std::uint64_t position);
// The failure of a code point that UTF-8 cannot encode: a surrogate, or above U+10FFFF.
[[nodiscard]] Failure unicode_failure(char32_t cp, std::uint64_t position);
// The failure of an undecodable UTF-8 unit.
[[nodiscard]] Failure utf8_failure(Utf8Status status, const std::uint8_t* unit, int length,
                                   std::uint64_t position);

[[nodiscard]] std::string describe(const Failure& failure);

// Throws ConversionError with prefix + describe(failure).
[[noreturn]] void raise(const Failure& failure, std::string_view prefix = {});

inline constexpr std::string_view DECODE_EBCDIC = "EBCDIC decode failed: ";
inline constexpr std::string_view ENCODE_TARGET = "Target encode failed: ";
inline constexpr std::string_view DECODE_SOURCE = "Source decode failed: ";
inline constexpr std::string_view ENCODE_EBCDIC = "EBCDIC encode failed: ";
inline constexpr std::string_view HEX_INPUT = "Invalid hex input: ";

} // namespace quorvex::detail
