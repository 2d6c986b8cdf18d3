#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quorvex::detail {

// An entry of a composed single-byte table: the output bytes in the low 24 bits (first byte
// lowest), their count in bits 24-25, and a failure kind in bits 28-29.
inline constexpr std::uint32_t ENTRY_LEN_SHIFT = 24;
inline constexpr std::uint32_t ENTRY_KIND_SHIFT = 28;
inline constexpr std::uint32_t ENTRY_DECODE_FAILS = 1;
inline constexpr std::uint32_t ENTRY_ENCODE_FAILS = 2;

// A composed table in byte planes for the vector kernels. The entries they take are one byte
// below 0x80 or two bytes of which the first is 0xC0 or above (every UTF-8 character of one or
// two bytes); `first` is 0x80 for any other entry.
struct Planes {
    std::array<std::uint8_t, 256> first{};
    std::array<std::uint8_t, 256> second{};
    // Where the entries taken are all characters below U+0100 (the Latin-1 repertoire of most
    // pages), one plane holds the character itself, and `marker` every other entry (-1: none).
    bool latin1_shaped = false;
    std::array<std::uint8_t, 256> latin1{};
    int marker = -1;
};

[[nodiscard]] Planes make_planes(const std::uint32_t* table) noexcept;

// One byte per character below U+0800, for UTF-8 text going to a single-byte encoding.
//
// The vector kernel reads blocks of ASCII and of the 128 characters led by one pair of lead bytes
// (2k, 2k + 1): with C2 and C3 that is U+0080-U+00FF, and `second` holds the pair with the most
// characters of the page besides (its Greek, Hebrew, Arabic or Latin Extended letters).
struct NarrowWindow {
    int lead = -1;                        // the even lead byte, -1 for none
    std::array<std::uint8_t, 256> byte{}; // ASCII, then the window; `stop` for no byte
    int stop = -1;                        // -1 when every one has a byte
};

struct NarrowTable {
    std::array<std::uint16_t, 0x800> wide{}; // 0x100 | byte, or 0 where there is no byte
    NarrowWindow latin1;
    NarrowWindow second;
};

// Fills the windows from `wide`, whose bytes must be distinct within each window unless all of
// the window's characters have one.
void finish_narrow_table(NarrowTable& table) noexcept;

// A 256-entry table of characters in the Basic Multilingual Plane as two byte planes, for
// decoding single bytes to UTF-32; `high` holds `stop` for an entry that is no character.
struct WideTable {
    std::array<std::uint8_t, 256> low{};
    std::array<std::uint8_t, 256> high{};
    int stop = -1; // -1 when every entry is a character
};

// The table of `decode` (NO_CHAR for no character); nothing when an entry lies outside the BMP
// or every high byte is taken.
[[nodiscard]] std::optional<WideTable> make_wide_table(const char32_t* decode) noexcept;

// A set of byte values: `has` for the scalar loop; for the vector kernels, by a byte's low four
// bits, the set's bytes among those with high four bits 0-7 (`low`) and 8-15 (`high`), one bit
// each.
struct ByteSet {
    std::array<bool, 256> has{};
    std::array<std::uint8_t, 16> low{};
    std::array<std::uint8_t, 16> high{};
};

[[nodiscard]] ByteSet make_byte_set(const std::array<bool, 256>& has) noexcept;

// What hex text leaves once its white space is dropped.
struct HexClean {
    std::size_t count; // characters kept
    bool non_ascii;    // a character outside ASCII was met; the copy stopped there
    bool lower_x;      // an 'x' was kept
    bool upper_x;      // an 'X' was kept
};

// The whole-buffer loops of the core. Each kernel has a scalar twin that gives identical
// results; the fast ones are chosen at run time by what the CPU supports.
struct Kernels {
    std::string_view name; // "scalar", "avx2", "avx512"
    // Writes table[in[i]] for all n bytes; returns the count before the first output byte equal
    // to `stop`, or n (`stop` < 0: never stops).
    std::size_t (*translate)(const std::uint8_t* in, std::uint8_t* out, std::size_t n,
                             const std::uint8_t* table, int stop);
    // Length of the leading run of bytes below 0x80.
    std::size_t (*ascii_run)(const std::uint8_t* in, std::size_t n);
    // Length of the leading run of bytes that `set` does not hold.
    std::size_t (*outside_run)(const std::uint8_t* in, std::size_t n, const ByteSet& set);
    // Writes the bytes of each entry until an entry carries a failure kind; returns the input
    // consumed and sets *written. `planes` is `table` split. `out` needs room for L * n + 16
    // bytes, L the length of the longest entry.
    std::size_t (*expand)(const std::uint8_t* in, std::size_t n, const std::uint32_t* table,
                          const Planes& planes, char* out, std::size_t* written);
    // Converts the leading UTF-8 characters of one or two bytes to one byte each, and stops
    // before a character of another length, an ill-formed or cut sequence, or a character
    // without a byte. Returns the input consumed and sets *written to the characters converted.
    // `out` needs room for n bytes.
    std::size_t (*narrow)(const std::uint8_t* in, std::size_t n, const NarrowTable& table,
                          std::uint8_t* out, std::size_t* written);
    // Writes the character of each byte as UTF-32; returns the count before the first byte whose
    // entry is no character, or n.
    std::size_t (*widen)(const std::uint8_t* in, std::size_t n, const WideTable& table,
                         char32_t* out);
    // Writes the byte of each UTF-32 character from `table.wide`; returns the count before the
    // first character from U+0800 on or without a byte, or n.
    std::size_t (*narrow32)(const char32_t* in, std::size_t n, const NarrowTable& table,
                            std::uint8_t* out);
    // Writes the UTF-8 of the leading characters below U+0800; returns their count and sets
    // *written. `out` needs room for 2 * n + 16 bytes.
    std::size_t (*utf8_from32)(const char32_t* in, std::size_t n, char* out, std::size_t* written);

    // Writes "xx " (lowercase digits) for each of the n bytes: 3 * n characters.
    void (*hex_spaced)(const std::uint8_t* in, std::size_t n, char* out);
    // Formats `lines` whole hexdump lines of 16 bytes, each ended by a line feed, the first at
    // `offset`; every offset must fit in 8 hex digits. Returns the end of the output.
    char* (*dump_lines)(const std::uint8_t* in, std::size_t lines, std::uint32_t offset, char* out);
    // Copies the characters of hex text that are not white space, one byte each; stops at the
    // first that is outside ASCII. `out` needs room for n bytes.
    HexClean (*hex_clean)(const char32_t* in, std::size_t n, char* out);
    // Reads n / 2 pairs of hex digits (n even) into bytes; returns the position of the first
    // character that is not a hex digit, or n.
    std::size_t (*hex_decode)(const char* in, std::size_t n, std::uint8_t* out);
};

[[nodiscard]] const Kernels& scalar_kernels() noexcept;
// Null where the CPU lacks AVX2.
[[nodiscard]] const Kernels* avx2_kernels() noexcept;
// Every set the CPU runs, the scalar one first.
[[nodiscard]] std::span<const Kernels* const> supported_kernels() noexcept;
// The set the core uses: the fastest one that the CPU runs, or the one that the environment
// variable QUORVEX_KERNELS names ("scalar", "avx2") where the CPU runs it, so that every set can
// be tested on one machine.
[[nodiscard]] const Kernels& best_kernels() noexcept;

#if defined(__x86_64__)
// The vector sets themselves, for the dispatch: run only where the CPU has their instructions.
extern const Kernels AVX2_KERNELS;
#endif

// One hexdump line of `len` bytes (at most `width`) at `offset` written with `digits` offset
// digits, without its line feed. Returns the end of the output.
char* dump_line(const std::uint8_t* in, std::size_t len, std::size_t width, std::uint64_t offset,
                int digits, char* out) noexcept;

} // namespace quorvex::detail
