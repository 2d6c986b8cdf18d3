#pragma once

#include "core/conversion.h"
#include "core/detail/failure.h"

#include <optional>

namespace quorvex::detail {

// Reads hex text: white space dropped, then every "0x" and then every "0X" removed in one pass
// each, then pairs of digits. The rules are judged in the order ASCII only, even count, digits;
// a failure's position counts the characters as typed.
[[nodiscard]] std::optional<Failure> parse_hex(std::u32string_view text, Bytes& out);

[[nodiscard]] constexpr bool is_hex_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

} // namespace quorvex::detail
