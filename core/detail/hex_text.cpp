#include "core/detail/hex_text.h"

#include "core/detail/kernels.h"

namespace quorvex::detail {
namespace {

// Drops every occurrence of the two-character pattern in one left-to-right pass.
std::size_t remove_pairs(char* s, std::size_t n, char a, char b) {
    std::size_t w = 0;
    for (std::size_t r = 0; r < n;) {
        if (s[r] == a && r + 1 < n && s[r + 1] == b) {
            r += 2;
        } else {
            s[w++] = s[r++];
        }
    }
    return w;
}

} // namespace

std::optional<Failure> parse_hex(std::u32string_view text, Bytes& out) {
    std::string clean(text.size(), '\0');
    const HexClean c = best_kernels().hex_clean(text.data(), text.size(), clean.data());
    if (c.non_ascii)
        return Failure{FailureKind::hex_not_ascii, {}};
    std::size_t n = c.count;
    // Removing "0x" never makes an 'X', so each pass runs only where its letter was seen.
    if (c.lower_x)
        n = remove_pairs(clean.data(), n, '0', 'x');
    if (c.upper_x)
        n = remove_pairs(clean.data(), n, '0', 'X');
    if (n % 2 != 0)
        return Failure{FailureKind::hex_odd_count, {}, n};
    out.resize(n / 2);
    const std::size_t bad =
        best_kernels().hex_decode(clean.data(), n, reinterpret_cast<std::uint8_t*>(out.data()));
    if (bad < n)
        return Failure{FailureKind::hex_bad_digit, {}, bad, static_cast<unsigned char>(clean[bad])};
    return std::nullopt;
}

} // namespace quorvex::detail
