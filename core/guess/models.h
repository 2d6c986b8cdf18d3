#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace quorvex::detail {

// A character pair model of one language. Symbols are folded characters (see fold()) sorted by
// code point; two more indices follow them: "other", any character the language never showed,
// and "invalid", a byte that the page does not assign. costs[a * n + b], n = symbols + 2, is the
// cost in quarter bits of symbol b after symbol a.
struct LanguageModel {
    std::string_view code;
    std::string_view name;
    std::span<const char32_t> symbols;
    const std::uint8_t* costs;
};

inline constexpr int COST_SCALE = 4;

extern const std::array<LanguageModel, 20> LANGUAGE_MODELS;

// The symbol a character counts as: white space as a space, digits as '0', controls as U+0001,
// half-width and Arabic presentation forms as their plain letters, letters in lower case.
[[nodiscard]] char32_t fold(char32_t c);

} // namespace quorvex::detail
