/*
 * Plain C++ loops for text conversion, hex and dump output, gathered in one constant table of
 * functions. Most converting loops stop at the first input they do not handle and return how much
 * they consumed, so the caller can deal with that item and resume. Where output length differs
 * from input length, the amount written comes back separately. Lookup tables built at compile time
 * take the place of tests on each byte.
 */
#include "core/detail/hex_text.h"
#include "core/detail/kernels.h"

#include <cstring>

namespace quorvex::detail {
namespace {

constexpr char UPPER[] = "0123456789ABCDEF";

// Two digits and two spaces for every byte, so that each byte is one 4-byte store.
constexpr auto make_pairs(const char* digits) {
    std::array<std::array<char, 4>, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[b] = {digits[b >> 4], digits[b & 15], ' ', ' '};
    return t;
}
constexpr auto LOWER_PAIRS = make_pairs("0123456789abcdef");
constexpr auto UPPER_PAIRS = make_pairs(UPPER);

// Every unprintable byte becomes one dot, which keeps the text column of a dump at one character
// per byte.
constexpr auto make_printable() {
    std::array<char, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[b] = (b >= 0x20 && b <= 0x7E) ? static_cast<char>(b) : '.';
    return t;
}
constexpr auto PRINTABLE = make_printable();

// The value of each ASCII hex digit, -1 for every other byte.
constexpr auto make_hex_values() {
    std::array<std::int8_t, 256> t{};
    // The array starts as zeros, and zero is the value of the digit '0', so every slot must first
    // be marked as no digit.
    for (int c = 0; c < 256; ++c)
        t[c] = -1;
    for (int d = 0; d < 10; ++d)
        t['0' + d] = static_cast<std::int8_t>(d);
    for (int d = 0; d < 6; ++d) {
        t['a' + d] = static_cast<std::int8_t>(10 + d);
        t['A' + d] = static_cast<std::int8_t>(10 + d);
    }
    return t;
}
constexpr auto HEX_VALUES = make_hex_values();

// Answers is_hex_space for ASCII ahead of time, so hex_clean_scalar calls the function only for
// characters from 0x80 up.
constexpr auto make_ascii_spaces() {
    std::array<bool, 128> t{};
    for (char32_t c = 0; c < 128; ++c)
        t[c] = is_hex_space(c);
    return t;
}
constexpr auto ASCII_SPACES = make_ascii_spaces();

// A negative stop means that no output value ends the run, which allows a loop without the test.
// Otherwise the stop value is already stored at out[i] when the function returns i, so that byte
// is not part of the result.
std::size_t translate_scalar(const std::uint8_t* in, std::uint8_t* out, std::size_t n,
                             const std::uint8_t* table, int stop) {
    if (stop < 0) {
        for (std::size_t i = 0; i < n; ++i)
            out[i] = table[in[i]];
        return n;
    }
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = table[in[i]];
        if (out[i] == stop)
            return i;
    }
    return n;
}

std::size_t ascii_run_scalar(const std::uint8_t* in, std::size_t n) {
    std::size_t i = 0;
    while (i < n && in[i] < 0x80)
        ++i;
    return i;
}

// The flags are joined with | rather than ||, so a block of eight costs one branch. A block with a
// hit is left to the second loop, which finds the exact position and also handles the last bytes,
// fewer than eight.
std::size_t outside_run_scalar(const std::uint8_t* in, std::size_t n, const ByteSet& set) {
    const bool* has = set.has.data();
    std::size_t i = 0;
    // Runs are long: eight at a time past them.
    while (i + 8 <= n && !(has[in[i]] | has[in[i + 1]] | has[in[i + 2]] | has[in[i + 3]] |
                           has[in[i + 4]] | has[in[i + 5]] | has[in[i + 6]] | has[in[i + 7]]))
        i += 8;
    while (i < n && !has[in[i]])
        ++i;
    return i;
}

// An entry holds its output bytes, their count and a kind; a nonzero kind ends the run. Four bytes
// are stored each time but the pointer moves by the count, 0 to 3, so the next store covers the
// surplus. The output therefore needs room for a full four-byte store at the last position.
std::size_t expand_scalar(const std::uint8_t* in, std::size_t n, const std::uint32_t* table,
                          const Planes&, char* out, std::size_t* written) {
    char* w = out;
    std::size_t i = 0;
    for (; i < n; ++i) {
        const std::uint32_t e = table[in[i]];
        if (e >> ENTRY_KIND_SHIFT)
            break;
        std::memcpy(w, &e, 4);
        w += (e >> ENTRY_LEN_SHIFT) & 3;
    }
    *written = static_cast<std::size_t>(w - out);
    return i;
}

// Reads UTF-8 of one or two bytes and writes single bytes. The bytes C3 A9 give (3 << 6) | 0x29 =
// 0xE9, which indexes the table. Entry zero means unmapped, so a character that maps to byte 0
// needs a bit set above the low eight.
std::size_t narrow_scalar(const std::uint8_t* in, std::size_t n, const NarrowTable& table,
                          std::uint8_t* out, std::size_t* written) {
    std::size_t i = 0;
    std::size_t w = 0;
    while (i < n) {
        const std::uint8_t b = in[i];
        std::uint32_t cp = b;
        std::size_t len = 1;
        if (b >= 0x80) {
            // Leads C0 and C1 could only begin overlong forms, and those above DF begin longer
            // sequences. The end test must precede the read of in[i + 1]; a lead cut off by the
            // end of the input is left unconsumed.
            if (b < 0xC2 || b > 0xDF || i + 1 == n || (in[i + 1] & 0xC0) != 0x80)
                break;
            cp = ((b & 0x1Fu) << 6) | (in[i + 1] & 0x3Fu);
            len = 2;
        }
        const std::uint16_t e = table.wide[cp];
        if (!e)
            break;
        out[w++] = static_cast<std::uint8_t>(e);
        i += len;
    }
    *written = w;
    return i;
}

// The high byte doubles as the miss signal: table.stop is a high byte that no mapped character
// has, so one comparison finds an unmapped byte.
std::size_t widen_scalar(const std::uint8_t* in, std::size_t n, const WideTable& table,
                         char32_t* out) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t high = table.high[in[i]];
        if (high == table.stop)
            return i;
        out[i] = static_cast<char32_t>(high) << 8 | table.low[in[i]];
    }
    return n;
}

// The size test comes first because a char32_t can lie far beyond the table.
std::size_t narrow32_scalar(const char32_t* in, std::size_t n, const NarrowTable& table,
                            std::uint8_t* out) {
    for (std::size_t i = 0; i < n; ++i) {
        if (in[i] >= table.wide.size() || !table.wide[in[i]])
            return i;
        out[i] = static_cast<std::uint8_t>(table.wide[in[i]]);
    }
    return n;
}

// Handles code points that need at most two bytes and stops at 0x800. For example, 0xE9 becomes
// 0xC0 | 3 = C3 and 0x80 | 0x29 = A9.
std::size_t utf8_from32_scalar(const char32_t* in, std::size_t n, char* out, std::size_t* written) {
    char* w = out;
    std::size_t i = 0;
    for (; i < n && in[i] < 0x800; ++i) {
        if (in[i] < 0x80) {
            *w++ = static_cast<char>(in[i]);
        } else {
            *w++ = static_cast<char>(0xC0 | in[i] >> 6);
            *w++ = static_cast<char>(0x80 | (in[i] & 0x3F));
        }
    }
    *written = static_cast<std::size_t>(w - out);
    return i;
}

// Fills exactly 3 * n characters, the last one a space. Each four-byte store spills one space that
// the next byte overwrites, so the final byte is copied with three to stay within that size.
void hex_spaced_scalar(const std::uint8_t* in, std::size_t n, char* out) {
    if (n == 0)
        return;
    for (std::size_t i = 0; i + 1 < n; ++i, out += 3)
        std::memcpy(out, LOWER_PAIRS[in[i]].data(), 4);
    std::memcpy(out, LOWER_PAIRS[in[n - 1]].data(), 3);
}

// Takes full lines of 16 bytes only. Each takes 77 characters: 8 digits, 2 spaces, 48 for hex, 2
// spaces, 16 of text and the newline.
char* dump_lines_scalar(const std::uint8_t* in, std::size_t lines, std::uint32_t offset,
                        char* out) {
    for (std::size_t k = 0; k < lines; ++k, in += 16, offset += 16) {
        out = dump_line(in, 16, 16, offset, 8, out);
        *out++ = '\n';
    }
    return out;
}

// Packs the ASCII characters that are not spaces to the front of out, without checking that they
// are hex digits. It only notes whether an x of either case was seen. On a non-ASCII character
// that is no space it stops, and count covers what came before.
HexClean hex_clean_scalar(const char32_t* in, std::size_t n, char* out) {
    HexClean r{0, false, false, false};
    for (std::size_t i = 0; i < n; ++i) {
        const char32_t c = in[i];
        if (c < 0x80) {
            if (ASCII_SPACES[c])
                continue;
            r.lower_x |= c == 'x';
            r.upper_x |= c == 'X';
            out[r.count++] = static_cast<char>(c);
        } else if (!is_hex_space(c)) {
            r.non_ascii = true;
            return r;
        }
    }
    return r;
}

// Returns n on success, otherwise the index of the first bad digit: "4G" gives 1. Input is read in
// pairs, so n must be even.
std::size_t hex_decode_scalar(const char* in, std::size_t n, std::uint8_t* out) {
    for (std::size_t i = 0; i < n; i += 2) {
        const int hi = HEX_VALUES[static_cast<unsigned char>(in[i])];
        const int lo = HEX_VALUES[static_cast<unsigned char>(in[i + 1])];
        // A bad digit is -1, whose sign bit survives the OR, so one test covers both.
        if ((hi | lo) < 0)
            return hi < 0 ? i : i + 1;
        out[i / 2] = static_cast<std::uint8_t>((hi << 4) | lo);
    }
    return n;
}

// The entries are positional and must follow the member order of Kernels.
constexpr Kernels SCALAR{
    "scalar",          translate_scalar, ascii_run_scalar, outside_run_scalar, expand_scalar,
    narrow_scalar,     widen_scalar,     narrow32_scalar,  utf8_from32_scalar, hex_spaced_scalar,
    dump_lines_scalar, hex_clean_scalar, hex_decode_scalar};

} // namespace

// The len bytes given may be fewer than width but not more, since width - len is unsigned. Missing
// bytes are padded so that the text column stays aligned: 10 of 16 bytes take 30 characters, then
// 3 * 6 + 2 = 20 spaces, the same 50 as a full line.
char* dump_line(const std::uint8_t* in, std::size_t len, std::size_t width, std::uint64_t offset,
                int digits, char* out) noexcept {
    for (int i = digits - 1; i >= 0; --i)
        *out++ = UPPER[(offset >> (4 * i)) & 15];
    *out++ = ' ';
    *out++ = ' ';
    for (std::size_t i = 0; i < len; ++i, out += 3)
        std::memcpy(out, UPPER_PAIRS[in[i]].data(), 4);
    std::memset(out, ' ', 3 * (width - len) + 2);
    out += 3 * (width - len) + 2;
    for (std::size_t i = 0; i < len; ++i)
        *out++ = PRINTABLE[in[i]];
    return out;
}

const Kernels& scalar_kernels() noexcept {
    return SCALAR;
}

} // namespace quorvex::detail
