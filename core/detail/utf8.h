#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvex::detail {

enum class Utf8Status : std::uint8_t { ok, invalid_start, invalid_continuation, truncated };

// One step of UTF-8 decoding. On failure `length` is the maximal subpart: the bytes from the
// failing one that begin some well-formed sequence (at least one), which is one undecodable unit.
// `truncated` means the input ended inside a sequence that could still be completed.
struct Utf8Step {
    Utf8Status status;
    std::uint8_t length;
    char32_t cp;
};

[[nodiscard]] inline Utf8Step utf8_step(const std::uint8_t* p, const std::uint8_t* end) noexcept {
    const std::uint8_t b0 = p[0];
    if (b0 < 0x80)
        return {Utf8Status::ok, 1, b0};
    int need;
    std::uint8_t lo = 0x80, hi = 0xBF;
    char32_t cp;
    if (b0 < 0xC2) {
        return {Utf8Status::invalid_start, 1, 0};
    } else if (b0 < 0xE0) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 < 0xF0) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0)
            lo = 0xA0;
        else if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 < 0xF5) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0)
            lo = 0x90;
        else if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        return {Utf8Status::invalid_start, 1, 0};
    }
    for (int k = 1; k <= need; ++k) {
        if (p + k == end)
            return {Utf8Status::truncated, static_cast<std::uint8_t>(k), 0};
        const std::uint8_t b = p[k];
        if (b < lo || b > hi)
            return {Utf8Status::invalid_continuation, static_cast<std::uint8_t>(k), 0};
        lo = 0x80;
        hi = 0xBF;
        cp = (cp << 6) | (b & 0x3F);
    }
    return {Utf8Status::ok, static_cast<std::uint8_t>(need + 1), cp};
}

// Writes the UTF-8 form of a scalar value (not a surrogate, at most U+10FFFF); returns its length.
inline int utf8_put(char32_t cp, char* out) noexcept {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

[[nodiscard]] constexpr bool is_surrogate(char32_t cp) noexcept {
    return cp >= 0xD800 && cp <= 0xDFFF;
}

} // namespace quorvex::detail
