#include "core/hex.h"

#include "core/detail/hex_text.h"

#include <array>
#include <cstring>

namespace quorvex {
namespace {

constexpr char LOWER[] = "0123456789abcdef";
constexpr char UPPER[] = "0123456789ABCDEF";

// "xx " for every byte, so that the default layout is one 4-byte store per byte.
constexpr auto make_pairs(const char* digits) {
    std::array<std::array<char, 4>, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[b] = {digits[b >> 4], digits[b & 15], ' ', ' '};
    return t;
}
constexpr auto LOWER_PAIRS = make_pairs(LOWER);
constexpr auto UPPER_PAIRS = make_pairs(UPPER);

constexpr auto make_printable() {
    std::array<char, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[b] = (b >= 0x20 && b <= 0x7E) ? static_cast<char>(b) : '.';
    return t;
}
constexpr auto PRINTABLE = make_printable();

constexpr int hex_value(std::uint32_t c) noexcept {
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<int>(c - 'A' + 10);
    return -1;
}

int offset_digits(std::uint64_t offset) {
    int digits = 8;
    while (digits < 16 && (offset >> (4 * digits)) != 0)
        ++digits;
    return digits;
}

char* put_offset(std::uint64_t offset, int digits, char* p) {
    for (int i = digits - 1; i >= 0; --i)
        *p++ = UPPER[(offset >> (4 * i)) & 15];
    return p;
}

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

namespace detail {

std::optional<Failure> parse_hex(std::u32string_view text, Bytes& out) {
    // Characters outside ASCII are kept as one marker byte: they never join into "0x".
    std::string clean(text.size(), '\0');
    std::size_t n = 0;
    bool non_ascii = false;
    for (const char32_t c : text) {
        if (is_hex_space(c))
            continue;
        if (c >= 0x80) {
            non_ascii = true;
            clean[n++] = '\x80';
        } else {
            clean[n++] = static_cast<char>(c);
        }
    }
    n = remove_pairs(clean.data(), n, '0', 'x');
    n = remove_pairs(clean.data(), n, '0', 'X');
    if (non_ascii)
        return Failure{FailureKind::hex_not_ascii, {}};
    if (n % 2 != 0)
        return Failure{FailureKind::hex_odd_count, {}, n};
    out.resize(n / 2);
    for (std::size_t i = 0; i < n; i += 2) {
        const int hi = hex_value(static_cast<unsigned char>(clean[i]));
        const int lo = hex_value(static_cast<unsigned char>(clean[i + 1]));
        if ((hi | lo) < 0) {
            const std::size_t at = hi < 0 ? i : i + 1;
            return Failure{
                FailureKind::hex_bad_digit, {}, at, static_cast<unsigned char>(clean[at])};
        }
        out[i / 2] = static_cast<char>((hi << 4) | lo);
    }
    return std::nullopt;
}

} // namespace detail

std::string to_hex(std::string_view bytes, int group, std::string_view sep) {
    const std::size_t n = bytes.size();
    if (n == 0)
        return {};
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::string out;
    if (group == 2 && sep == " ") {
        out.resize(3 * n + 1);
        char* q = out.data();
        for (std::size_t i = 0; i < n; ++i, q += 3)
            std::memcpy(q, LOWER_PAIRS[p[i]].data(), 4);
        out.resize(3 * n - 1);
        return out;
    }
    const std::size_t g = group < 1 ? 1 : static_cast<std::size_t>(group);
    const std::size_t digits = 2 * n;
    const std::size_t pieces = (digits + g - 1) / g;
    out.reserve(digits + (pieces - 1) * sep.size());
    for (std::size_t d = 0; d < digits; ++d) {
        if (d != 0 && d % g == 0)
            out.append(sep);
        const unsigned char b = p[d / 2];
        out.push_back(LOWER[(d % 2 == 0) ? (b >> 4) : (b & 15)]);
    }
    return out;
}

std::string hexdump(std::string_view bytes, int width) {
    const std::size_t n = bytes.size();
    if (n == 0)
        return {};
    const std::size_t w = width < 1 ? 1 : static_cast<std::size_t>(width);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t lines = (n + w - 1) / w;
    const int max_digits = offset_digits((lines - 1) * static_cast<std::uint64_t>(w));
    const std::size_t line_max = static_cast<std::size_t>(max_digits) + 2 + 3 * w + 2 + w + 1;

    std::string out(lines * line_max + 4, '\0');
    char* q = out.data();
    for (std::size_t start = 0; start < n; start += w) {
        const std::size_t len = n - start < w ? n - start : w;
        q = put_offset(start, offset_digits(start), q);
        *q++ = ' ';
        *q++ = ' ';
        for (std::size_t i = 0; i < len; ++i, q += 3)
            std::memcpy(q, UPPER_PAIRS[p[start + i]].data(), 4);
        std::memset(q, ' ', 3 * (w - len) + 2);
        q += 3 * (w - len) + 2;
        for (std::size_t i = 0; i < len; ++i)
            *q++ = PRINTABLE[p[start + i]];
        *q++ = '\n';
    }
    out.resize(static_cast<std::size_t>(q - out.data()) - 1);
    return out;
}

} // namespace quorvex
