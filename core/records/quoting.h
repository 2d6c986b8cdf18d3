#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvex::records {

// Writes JSON's escape of `cp` at `out + size` and moves `size` past it: a short escape where
// JSON has one, \u00XX for the other control characters. Returns false, writing nothing, for a
// character that JSON takes as it is.
bool json_escape(char32_t cp, char* out, std::uint8_t& size);

// `text`, UTF-8, as a JSON string in its quotes.
[[nodiscard]] std::string json_string(std::string_view text);

// RFC 4180: a cell with a comma, a quote or a line break goes in quotes.
[[nodiscard]] inline bool csv_needs_quotes(std::string_view cell) noexcept {
    static constexpr auto SPECIAL = [] {
        std::array<bool, 256> s{};
        s[','] = s['"'] = s['\r'] = s['\n'] = true;
        return s;
    }();
    for (const char c : cell)
        if (SPECIAL[static_cast<unsigned char>(c)])
            return true;
    return false;
}

// `cell` as a CSV cell: in quotes with its quotes doubled where it needs them, else as it is.
[[nodiscard]] std::string csv_cell(std::string_view cell);

} // namespace quorvex::records
