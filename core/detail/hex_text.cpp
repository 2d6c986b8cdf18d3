#include "core/detail/hex_text.h"

#include "core/detail/kernels.h"
#include "core/detail/memory.h"

#include <vector>

namespace quorvex::detail {
namespace {

// Drops every occurrence of the two-character pattern in one left-to-right pass; `typed`, where
// given, keeps step with the characters.
std::size_t remove_pairs(char* s, std::size_t n, char a, char b, std::size_t* typed = nullptr) {
    std::size_t w = 0;
    for (std::size_t r = 0; r < n;) {
        if (s[r] == a && r + 1 < n && s[r + 1] == b) {
            r += 2;
        } else {
            if (typed)
                typed[w] = typed[r];
            s[w++] = s[r++];
        }
    }
    return w;
}

// Where the character left at `kept` by the cleaning was typed, found again for a message: the
// cleaning redone on positions. Every character of `text` is ASCII or white space.
std::size_t typed_position(std::u32string_view text, std::size_t kept, bool lower_x, bool upper_x) {
    std::string clean;
    std::vector<std::size_t> typed;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!is_hex_space(text[i])) {
            clean.push_back(static_cast<char>(text[i]));
            typed.push_back(i);
        }
    }
    std::size_t n = clean.size();
    if (lower_x)
        n = remove_pairs(clean.data(), n, '0', 'x', typed.data());
    if (upper_x)
        remove_pairs(clean.data(), n, '0', 'X', typed.data());
    return typed[kept];
}

} // namespace

std::optional<Failure> parse_hex(std::u32string_view text, Bytes& out) {
    std::string clean;
    reserve_fresh(clean, text.size());
    clean.resize(text.size());
    const HexClean c = best_kernels().hex_clean(text.data(), text.size(), clean.data());
    if (c.non_ascii) {
        std::size_t at = 0;
        while (text[at] < 0x80 || is_hex_space(text[at]))
            ++at;
        return Failure{FailureKind::hex_not_ascii, {}, at, static_cast<std::uint32_t>(text[at])};
    }
    std::size_t n = c.count;
    // Removing "0x" never makes an 'X', so each pass runs only where its letter was seen.
    if (c.lower_x)
        n = remove_pairs(clean.data(), n, '0', 'x');
    if (c.upper_x)
        n = remove_pairs(clean.data(), n, '0', 'X');
    if (n % 2 != 0)
        return Failure{FailureKind::hex_odd_count, {}, n};
    out.clear();
    reserve_fresh(out, n / 2);
    out.resize(n / 2);
    const std::size_t bad =
        best_kernels().hex_decode(clean.data(), n, reinterpret_cast<std::uint8_t*>(out.data()));
    if (bad < n)
        return Failure{FailureKind::hex_bad_digit,
                       {},
                       typed_position(text, bad, c.lower_x, c.upper_x),
                       static_cast<unsigned char>(clean[bad])};
    return std::nullopt;
}

} // namespace quorvex::detail
