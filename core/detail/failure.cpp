/*
 * Records why a conversion failed and turns that record into message text. The builder functions
 * store just the kind, codec name, position and offending unit, so no text is made until describe
 * is called. It picks the phrase by kind and passes it to decode_reason or encode_reason, or
 * composes the message in place; raise adds a prefix and throws. A Failure holds a view of the
 * codec name, so that name must outlive it.
 */
#include "core/detail/failure.h"

#include "core/conversion.h"
#include "core/detail/codec.h"
#include "core/detail/utf8.h"

#include <cstdio>

namespace quorvex::detail {
namespace {

std::string hex_byte(std::uint32_t b) {
    char buf[8];
    // The mask limits the output to two digits, so four characters and the terminator fit in buf.
    std::snprintf(buf, sizeof buf, "0x%02x", static_cast<unsigned>(b & 0xFF));
    return buf;
}

// Four digits are a minimum width: 0xE9 gives U+00E9 and 0x1F600 gives U+1F600. Even eight digits
// take just 11 of the 16 bytes, terminator included.
std::string code_point(std::uint32_t cp) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
    return buf;
}

// Built by appending: GCC 12 warns falsely (-Wrestrict) on a literal + std::string temporary.
std::string quoted(std::string_view name) {
    std::string s(1, '\'');
    s += name;
    s += '\'';
    return s;
}

std::string decode_reason(const Failure& f, std::string_view why) {
    std::string s = quoted(f.codec);
    s += " cannot decode ";
    // A single byte is taken from unit, because byte_failure leaves unit_len at 1 and bytes
    // zeroed.
    if (f.unit_len <= 1) {
        s += "byte ";
        s += hex_byte(f.unit);
        s += " at position ";
        s += std::to_string(f.position);
    } else {
        s += "bytes";
        // unit_len bounds the reads from f.bytes, so it must not exceed that array's four
        // elements.
        for (int i = 0; i < f.unit_len; ++i) {
            s += ' ';
            s += hex_byte(f.bytes[i]);
        }
        s += " at positions ";
        s += std::to_string(f.position);
        s += '-';
        // Both ends are inclusive: three bytes from position 10 read as 10-12.
        s += std::to_string(f.position + f.unit_len - 1);
    }
    s += ": ";
    s += why;
    return s;
}

std::string encode_reason(const Failure& f, std::string_view why) {
    std::string s = quoted(f.codec);
    s += " cannot encode character ";
    s += code_point(f.unit);
    s += " at position ";
    s += std::to_string(f.position);
    s += ": ";
    s += why;
    return s;
}

std::string hex_character(std::uint32_t c) {
    // Space, control characters and DEL would be hard to see between quotes, so they appear as
    // code points: a 'g' stays 'g', while 0x20 becomes U+0020.
    if (c > 0x20 && c < 0x7F)
        return quoted(std::string(1, static_cast<char>(c)));
    return code_point(c);
}

} // namespace

Failure byte_failure(const SingleByteCodec& codec, std::uint8_t byte, std::uint64_t position) {
    return Failure{codec.decode_failure, codec.name, position, byte};
}

Failure encode_failure(const SingleByteCodec& codec, char32_t cp, std::uint64_t position) {
    return Failure{codec.encode_failure, codec.name, position, static_cast<std::uint32_t>(cp)};
}

// Does not test whether cp is encodable: whatever is not a surrogate is reported as
// not_a_code_point, so call it only for a character that has already failed.
Failure unicode_failure(char32_t cp, std::uint64_t position) {
    return Failure{is_surrogate(cp) ? FailureKind::lone_surrogate : FailureKind::not_a_code_point,
                   "utf-8", position, static_cast<std::uint32_t>(cp)};
}

// Reads unit[0] unconditionally, so length must be at least 1. A status other than the two tested
// becomes unexpected_end.
Failure utf8_failure(Utf8Status status, const std::uint8_t* unit, int length,
                     std::uint64_t position) {
    Failure f{status == Utf8Status::invalid_start          ? FailureKind::invalid_start
              : status == Utf8Status::invalid_continuation ? FailureKind::invalid_continuation
                                                           : FailureKind::unexpected_end,
              "utf-8", position, unit[0]};
    f.unit_len = static_cast<std::uint8_t>(length);
    for (int i = 0; i < length && i < 4; ++i)
        f.bytes[i] = unit[i];
    return f;
}

std::string describe(const Failure& f) {
    switch (f.kind) {
    case FailureKind::unsupported_codec:
        return std::string("encoding ").append(quoted(f.codec)).append(" is not supported");
    case FailureKind::unknown_mode:
        return std::string("unknown error mode ").append(quoted(f.codec));
    case FailureKind::unassigned_byte:
        return decode_reason(f, "no character is assigned to it");
    case FailureKind::unassigned_pair:
        return decode_reason(f, "no character is assigned to them");
    case FailureKind::incomplete_pair:
        return decode_reason(f, "a double-byte character without its second byte");
    case FailureKind::unpaired_shift_out:
        return decode_reason(f, "a shift-out without its shift-in");
    case FailureKind::outside_7bit_byte:
        return decode_reason(f, "outside the 7-bit range");
    case FailureKind::invalid_start:
        return decode_reason(f, "invalid start byte");
    case FailureKind::invalid_continuation:
        return decode_reason(f, "invalid continuation byte");
    case FailureKind::unexpected_end:
        return decode_reason(f, "unexpected end of data");
    case FailureKind::no_mapping:
        return encode_reason(f, "no mapping in this code page");
    case FailureKind::outside_7bit_char:
        return encode_reason(f, "outside the 7-bit range");
    case FailureKind::outside_8bit_char:
        return encode_reason(f, "outside the 8-bit range");
    case FailureKind::lone_surrogate:
        return encode_reason(f, "lone surrogate");
    case FailureKind::not_a_code_point:
        return encode_reason(f, "not a Unicode code point");
    case FailureKind::hex_not_ascii:
        return std::string("only ASCII characters are allowed (")
            .append(code_point(f.unit))
            .append(" at position ")
            .append(std::to_string(f.position))
            .append(")");
    // For this kind, position carries the number of characters parse_hex had left after cleaning,
    // not a place in the text.
    case FailureKind::hex_odd_count:
        return std::string("odd number of hex digits (")
            .append(std::to_string(f.position))
            .append(")");
    case FailureKind::hex_bad_digit:
        return hex_character(f.unit)
            .append(" at position ")
            .append(std::to_string(f.position))
            .append(" is not a hex digit");
    }
    // Reached only by a value outside the enumeration, since each enumerator returns above.
    return {};
}

void raise(const Failure& failure, std::string_view prefix) {
    throw ConversionError(std::string(prefix) + describe(failure));
}

} // namespace quorvex::detail
