#include "core/detail/kernels.h"

#if defined(__x86_64__)

#include <algorithm>
#include <immintrin.h>

#define QUORVEX_AVX2 __attribute__((target("avx2,popcnt")))

namespace quorvex::detail {
namespace {

// Shuffles that keep the bytes of an 8-byte group whose bits are set in the index, in order.
constexpr auto make_compact() {
    std::array<std::array<std::uint8_t, 8>, 256> t{};
    for (int m = 0; m < 256; ++m) {
        int k = 0;
        for (int j = 0; j < 8; ++j)
            if (m >> j & 1)
                t[m][k++] = static_cast<std::uint8_t>(j);
        for (; k < 8; ++k)
            t[m][k] = 0x80;
    }
    return t;
}
alignas(64) constexpr auto COMPACT = make_compact();

// Shuffles that take 8 interleaved (first, second) pairs to the first byte of each entry,
// followed by its second byte where the index has the entry's bit set.
constexpr auto make_spread() {
    std::array<std::array<std::uint8_t, 16>, 256> t{};
    for (int m = 0; m < 256; ++m) {
        int k = 0;
        for (int j = 0; j < 8; ++j) {
            t[m][k++] = static_cast<std::uint8_t>(2 * j);
            if (m >> j & 1)
                t[m][k++] = static_cast<std::uint8_t>(2 * j + 1);
        }
        for (; k < 16; ++k)
            t[m][k] = 0x80;
    }
    return t;
}
alignas(64) constexpr auto SPREAD = make_spread();

// The 48 characters of "XX " for 16 bytes, in three stores of 16: for each output byte, the
// digit it takes from a 16-digit window (bytes `first` to `first + 7`), or 0x80 for a space.
constexpr auto make_hex_field(int chunk, int first) {
    std::array<std::uint8_t, 16> t{};
    for (int k = 0; k < 16; ++k) {
        const int p = 16 * chunk + k;
        t[k] = p % 3 == 2 ? 0x80 : static_cast<std::uint8_t>(2 * (p / 3 - first) + p % 3);
    }
    return t;
}
alignas(16) constexpr auto FIELD0 = make_hex_field(0, 0);
alignas(16) constexpr auto FIELD1 = make_hex_field(1, 4);
alignas(16) constexpr auto FIELD2 = make_hex_field(2, 8);

// The 256-entry table as 16 rows of 16, each row in both lanes for vpshufb.
struct Rows {
    __m256i row[16];
};

QUORVEX_AVX2 inline Rows load_rows(const std::uint8_t* table) {
    Rows r;
    for (int k = 0; k < 16; ++k)
        r.row[k] = _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16 * k)));
    return r;
}

// Looks up 32 bytes: the low nibble picks a column in all 16 rows, then a blend tree on the
// four bits of the high nibble picks the row.
QUORVEX_AVX2 inline __m256i lookup(const Rows& r, __m256i x) {
    const __m256i lo = _mm256_and_si256(x, _mm256_set1_epi8(0x0F));
    const __m256i bit4 = _mm256_slli_epi16(x, 3);
    const __m256i bit5 = _mm256_slli_epi16(x, 2);
    const __m256i bit6 = _mm256_slli_epi16(x, 1);
    __m256i level1[8];
    for (int k = 0; k < 8; ++k)
        level1[k] = _mm256_blendv_epi8(_mm256_shuffle_epi8(r.row[2 * k], lo),
                                       _mm256_shuffle_epi8(r.row[2 * k + 1], lo), bit4);
    __m256i level2[4];
    for (int k = 0; k < 4; ++k)
        level2[k] = _mm256_blendv_epi8(level1[2 * k], level1[2 * k + 1], bit5);
    const __m256i a = _mm256_blendv_epi8(level2[0], level2[1], bit6);
    const __m256i b = _mm256_blendv_epi8(level2[2], level2[3], bit6);
    return _mm256_blendv_epi8(a, b, x);
}

QUORVEX_AVX2 inline __m256i load32(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}
QUORVEX_AVX2 inline void store32(void* p, __m256i v) {
    _mm256_storeu_si256(static_cast<__m256i*>(p), v);
}
QUORVEX_AVX2 inline unsigned mask_of(__m256i v) {
    return static_cast<unsigned>(_mm256_movemask_epi8(v));
}
// Bytes 0x80 to 0xBF: below -64 as signed.
QUORVEX_AVX2 inline __m256i is_continuation(__m256i v) {
    return _mm256_cmpgt_epi8(_mm256_set1_epi8(-64), v);
}

// Writes the bytes of `v` whose bits are set in `keep`, in order; returns their count.
QUORVEX_AVX2 inline std::size_t compact(__m256i v, unsigned keep, std::uint8_t* out) {
    const __m128i lanes[2] = {_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)};
    std::uint8_t* w = out;
    for (int g = 0; g < 4; ++g) {
        const unsigned m = (keep >> (8 * g)) & 0xFF;
        __m128i idx = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(COMPACT[m].data()));
        if (g & 1)
            idx = _mm_add_epi8(idx, _mm_set1_epi8(8));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(w), _mm_shuffle_epi8(lanes[g >> 1], idx));
        w += __builtin_popcount(m);
    }
    return static_cast<std::size_t>(w - out);
}

QUORVEX_AVX2 std::size_t translate_avx2(const std::uint8_t* in, std::uint8_t* out, std::size_t n,
                                        const std::uint8_t* table, int stop) {
    const Rows rows = load_rows(table);
    std::size_t i = 0;
    if (stop < 0) {
#pragma GCC unroll 4
        for (; i + 32 <= n; i += 32)
            store32(out + i, lookup(rows, load32(in + i)));
        for (; i < n; ++i)
            out[i] = table[in[i]];
        return n;
    }
    const __m256i sentinel = _mm256_set1_epi8(static_cast<char>(stop));
#pragma GCC unroll 2
    for (; i + 32 <= n; i += 32) {
        const __m256i y = lookup(rows, load32(in + i));
        store32(out + i, y);
        const unsigned hit = mask_of(_mm256_cmpeq_epi8(y, sentinel));
        if (hit)
            return i + static_cast<std::size_t>(__builtin_ctz(hit));
    }
    for (; i < n; ++i) {
        out[i] = table[in[i]];
        if (out[i] == stop)
            return i;
    }
    return n;
}

QUORVEX_AVX2 std::size_t ascii_run_avx2(const std::uint8_t* in, std::size_t n) {
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const unsigned high = mask_of(load32(in + i));
        if (high)
            return i + static_cast<std::size_t>(__builtin_ctz(high));
    }
    while (i < n && in[i] < 0x80)
        ++i;
    return i;
}

// The low four bits of each byte pick its row of the set's bits, the top bit which of the two
// tables, and the other high bits the bit in it.
QUORVEX_AVX2 std::size_t outside_run_avx2(const std::uint8_t* in, std::size_t n,
                                          const ByteSet& set) {
    const __m256i low = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(set.low.data())));
    const __m256i high = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(set.high.data())));
    const __m256i bits =
        _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16,
                         32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i v = load32(in + i);
        const __m256i lo = _mm256_and_si256(v, nibble);
        const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble);
        const __m256i row =
            _mm256_blendv_epi8(_mm256_shuffle_epi8(low, lo), _mm256_shuffle_epi8(high, lo), v);
        const __m256i bit = _mm256_shuffle_epi8(bits, hi);
        const unsigned in_set = mask_of(_mm256_cmpeq_epi8(_mm256_and_si256(row, bit), bit));
        if (in_set)
            return i + static_cast<std::size_t>(__builtin_ctz(in_set));
    }
    while (i < n && !set.has[in[i]])
        ++i;
    return i;
}

// Writes the entries of 8 interleaved (first, second) pairs; `two` marks the two-byte ones.
QUORVEX_AVX2 inline char* spread(__m128i pairs, unsigned two, char* w) {
    const __m128i idx = _mm_load_si128(reinterpret_cast<const __m128i*>(SPREAD[two].data()));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_shuffle_epi8(pairs, idx));
    return w + 8 + __builtin_popcount(two);
}

// A block of 32 entries of one or two bytes from their (first, second) byte planes.
QUORVEX_AVX2 inline char* spread_block(__m256i first, __m256i second, unsigned two, char* w) {
    const __m256i lo = _mm256_unpacklo_epi8(first, second);
    const __m256i hi = _mm256_unpackhi_epi8(first, second);
    w = spread(_mm256_castsi256_si128(lo), two & 0xFF, w);
    w = spread(_mm256_castsi256_si128(hi), (two >> 8) & 0xFF, w);
    w = spread(_mm256_extracti128_si256(lo, 1), (two >> 16) & 0xFF, w);
    return spread(_mm256_extracti128_si256(hi, 1), two >> 24, w);
}

// Blocks of one- and two-byte entries are looked up in the planes, interleaved and spread; a
// block holding any other entry goes to the scalar kernel. There are no shortcuts for blocks of
// one-byte entries: in text they come and go at random, and a mispredicted branch costs more.
QUORVEX_AVX2 std::size_t expand_avx2(const std::uint8_t* in, std::size_t n,
                                     const std::uint32_t* table, const Planes& planes, char* out,
                                     std::size_t* written) {
    const Rows first = load_rows(planes.latin1_shaped ? planes.latin1.data() : planes.first.data());
    const Rows second = load_rows(planes.second.data());
    const __m256i marker = _mm256_set1_epi8(static_cast<char>(planes.marker));
    const bool any_marker = planes.marker >= 0;
    char* w = out;
    std::size_t i = 0;
    while (i < n) {
        if (planes.latin1_shaped) {
#pragma GCC unroll 2
            for (; i + 32 <= n; i += 32) {
                // The character c to c (below 0x80) or to C0 | c >> 6, 80 | (c & 3F).
                const __m256i c = lookup(first, load32(in + i));
                if (any_marker && mask_of(_mm256_cmpeq_epi8(c, marker)))
                    break;
                const __m256i lead =
                    _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(c, 6), _mm256_set1_epi8(3)),
                                    _mm256_set1_epi8(static_cast<char>(0xC0)));
                const __m256i trail = _mm256_or_si256(_mm256_and_si256(c, _mm256_set1_epi8(0x3F)),
                                                      _mm256_set1_epi8(static_cast<char>(0x80)));
                w = spread_block(_mm256_blendv_epi8(c, lead, c), trail, mask_of(c), w);
            }
        } else {
#pragma GCC unroll 2
            for (; i + 32 <= n; i += 32) {
                const __m256i x = load32(in + i);
                const __m256i f = lookup(first, x);
                if (mask_of(is_continuation(f)))
                    break;
                w = spread_block(f, lookup(second, x), mask_of(f), w);
            }
        }
        if (i == n)
            break;
        const std::size_t m = std::min<std::size_t>(32, n - i);
        std::size_t block = 0;
        const std::size_t done = scalar_kernels().expand(in + i, m, table, planes, w, &block);
        w += block;
        i += done;
        if (done < m)
            break;
    }
    *written = static_cast<std::size_t>(w - out);
    return i;
}

// One window of a NarrowTable, ready for the vector loop.
struct Window {
    Rows rows;
    __m256i lead;
    __m256i sentinel;
    bool can_stop;
};

QUORVEX_AVX2 inline Window load_window(const NarrowWindow& w) {
    return {load_rows(w.byte.data()), _mm256_set1_epi8(static_cast<char>(w.lead)),
            _mm256_set1_epi8(static_cast<char>(w.stop)), w.stop >= 0};
}

// Blocks of ASCII and of two-byte sequences from one window are validated with bit masks,
// decoded to one byte per character (the ASCII byte, or 0x80 + the place in the window), looked
// up and compacted; any other block goes to the scalar kernel, which takes every two-byte
// sequence.
QUORVEX_AVX2 std::size_t narrow_avx2(const std::uint8_t* in, std::size_t n,
                                     const NarrowTable& table, std::uint8_t* out,
                                     std::size_t* written) {
    const Window windows[2] = {load_window(table.latin1), load_window(table.second)};
    const int count = table.second.lead < 0 ? 1 : 2;
    std::size_t i = 0;
    std::size_t w = 0;
    while (i < n) {
#pragma GCC unroll 2
        while (i + 33 <= n) {
            const __m256i x = load32(in + i);
            const __m256i pair = _mm256_and_si256(x, _mm256_set1_epi8(static_cast<char>(0xFE)));
            const unsigned high = mask_of(x);
            const unsigned cont = mask_of(is_continuation(x));
            const Window* win = &windows[0];
            __m256i lead_bytes = _mm256_cmpeq_epi8(pair, win->lead);
            unsigned lead = mask_of(lead_bytes);
            if ((lead | cont) != high && count == 2) {
                win = &windows[1];
                lead_bytes = _mm256_cmpeq_epi8(pair, win->lead);
                lead = mask_of(lead_bytes);
            }
            // A lead in the last byte waits for the next block.
            if ((lead | cont) != high || cont != lead << 1)
                break;
            const unsigned cut = lead >> 31;
            const unsigned keep = ~cont & (0xFFFFFFFFu >> cut);
            const __m256i next = load32(in + i + 1);
            const __m256i place = _mm256_or_si256(
                _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(x, 6), _mm256_set1_epi8(0x40)),
                                _mm256_and_si256(next, _mm256_set1_epi8(0x3F))),
                _mm256_set1_epi8(static_cast<char>(0x80)));
            const __m256i y = lookup(win->rows, _mm256_blendv_epi8(x, place, lead_bytes));
            if (win->can_stop && (mask_of(_mm256_cmpeq_epi8(y, win->sentinel)) & keep))
                break;
            w += compact(y, keep, out + w);
            i += 32 - cut;
        }
        if (i == n)
            break;
        // Up to 33 bytes, so that every character starting in the block is whole: a stop before
        // byte 32 is a true one.
        const std::size_t m = std::min<std::size_t>(33, n - i);
        std::size_t block = 0;
        const std::size_t done = scalar_kernels().narrow(in + i, m, table, out + w, &block);
        w += block;
        i += done;
        if (done < 32)
            break;
    }
    *written = w;
    return i;
}

// Blocks of 32 bytes looked up in the two planes and widened; a block holding an entry that is no
// character goes to the scalar kernel, which stops at it.
QUORVEX_AVX2 std::size_t widen_avx2(const std::uint8_t* in, std::size_t n, const WideTable& table,
                                    char32_t* out) {
    const Rows low = load_rows(table.low.data());
    const Rows high = load_rows(table.high.data());
    const __m256i stop = _mm256_set1_epi8(static_cast<char>(table.stop));
    const bool can_stop = table.stop >= 0;
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i x = load32(in + i);
        const __m256i h = lookup(high, x);
        if (can_stop && mask_of(_mm256_cmpeq_epi8(h, stop)))
            break;
        const __m256i l = lookup(low, x);
        const __m256i a = _mm256_unpacklo_epi8(l, h); // characters 0-7 and 16-23
        const __m256i b = _mm256_unpackhi_epi8(l, h); // 8-15 and 24-31
        store32(out + i, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(a)));
        store32(out + i + 8, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(b)));
        store32(out + i + 16, _mm256_cvtepu16_epi32(_mm256_extracti128_si256(a, 1)));
        store32(out + i + 24, _mm256_cvtepu16_epi32(_mm256_extracti128_si256(b, 1)));
    }
    return i + scalar_kernels().widen(in + i, n - i, table, out + i);
}

// Blocks of 32 characters below U+0100 are packed to bytes and looked up in the table's Latin-1
// window; a block with any other character goes to the scalar kernel.
QUORVEX_AVX2 std::size_t narrow32_avx2(const char32_t* in, std::size_t n, const NarrowTable& table,
                                       std::uint8_t* out) {
    const Window latin1 = load_window(table.latin1);
    const __m256i outside = _mm256_set1_epi32(~0xFF);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    std::size_t i = 0;
    while (i + 32 <= n) {
        const __m256i a = load32(in + i);
        const __m256i b = load32(in + i + 8);
        const __m256i c = load32(in + i + 16);
        const __m256i d = load32(in + i + 24);
        const __m256i any = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
        if (!_mm256_testz_si256(any, outside)) {
            const std::size_t done = scalar_kernels().narrow32(in + i, 32, table, out + i);
            i += done;
            if (done < 32)
                return i;
            continue;
        }
        const __m256i bytes = _mm256_permutevar8x32_epi32(
            _mm256_packus_epi16(_mm256_packus_epi32(a, b), _mm256_packus_epi32(c, d)), order);
        const __m256i y = lookup(latin1.rows, bytes);
        store32(out + i, y);
        if (latin1.can_stop) {
            const unsigned hit = mask_of(_mm256_cmpeq_epi8(y, latin1.sentinel));
            if (hit)
                return i + static_cast<std::size_t>(__builtin_ctz(hit));
        }
        i += 32;
    }
    return i + scalar_kernels().narrow32(in + i, n - i, table, out + i);
}

// Blocks of 8 characters below U+0800 become (first, second) byte pairs, spread as in expand: the
// character itself below U+0080, else its lead and trail bytes. A block with any other character
// goes to the scalar kernel.
QUORVEX_AVX2 std::size_t utf8_from32_avx2(const char32_t* in, std::size_t n, char* out,
                                          std::size_t* written) {
    const __m256i outside = _mm256_set1_epi32(~0x7FF);
    char* w = out;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i c = load32(in + i);
        if (!_mm256_testz_si256(c, outside))
            break;
        // Eight 16-bit characters in order, then their bytes.
        const __m128i u =
            _mm_packus_epi32(_mm256_castsi256_si128(c), _mm256_extracti128_si256(c, 1));
        const __m128i two = _mm_cmpgt_epi16(u, _mm_set1_epi16(0x7F));
        const __m128i lead = _mm_or_si128(_mm_srli_epi16(u, 6), _mm_set1_epi16(0xC0));
        const __m128i trail =
            _mm_or_si128(_mm_and_si128(u, _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80));
        const __m128i first = _mm_blendv_epi8(u, lead, two);
        // Bytes 0-7: first, 8-15: trail; interleaved to pairs.
        const __m128i bytes = _mm_packus_epi16(first, trail);
        const __m128i pairs = _mm_unpacklo_epi8(bytes, _mm_srli_si128(bytes, 8));
        const unsigned mask =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(two, _mm_setzero_si128())));
        w = spread(pairs, mask, w);
    }
    std::size_t tail = 0;
    const std::size_t done = scalar_kernels().utf8_from32(in + i, n - i, w, &tail);
    *written = static_cast<std::size_t>(w - out) + tail;
    return i + done;
}

// The "XX " field of 16 bytes in three parts, with the digits of `digits`.
struct HexField {
    __m128i part[3];
};

// A space where the shuffle index has its high bit set.
QUORVEX_AVX2 inline __m128i field_part(__m128i window,
                                       const std::array<std::uint8_t, 16>& shuffle) {
    const __m128i idx = _mm_load_si128(reinterpret_cast<const __m128i*>(shuffle.data()));
    return _mm_blendv_epi8(_mm_shuffle_epi8(window, idx), _mm_set1_epi8(' '), idx);
}

QUORVEX_AVX2 inline HexField hex_field(__m128i x, __m128i digits) {
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i hi = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(x, 4), nibble));
    const __m128i lo = _mm_shuffle_epi8(digits, _mm_and_si128(x, nibble));
    const __m128i a = _mm_unpacklo_epi8(hi, lo);  // digits of bytes 0-7
    const __m128i b = _mm_unpackhi_epi8(hi, lo);  // bytes 8-15
    const __m128i mid = _mm_alignr_epi8(b, a, 8); // bytes 4-11
    return {{field_part(a, FIELD0), field_part(mid, FIELD1), field_part(b, FIELD2)}};
}

QUORVEX_AVX2 void hex_spaced_avx2(const std::uint8_t* in, std::size_t n, char* out) {
    const __m128i digits = _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b',
                                         'c', 'd', 'e', 'f');
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16, out += 48) {
        const HexField f =
            hex_field(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), digits);
        for (int k = 0; k < 3; ++k)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * k), f.part[k]);
    }
    scalar_kernels().hex_spaced(in + i, n - i, out);
}

QUORVEX_AVX2 char* dump_lines_avx2(const std::uint8_t* in, std::size_t lines, std::uint32_t offset,
                                   char* out) {
    const __m128i digits = _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B',
                                         'C', 'D', 'E', 'F');
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i gap = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, ' ', ' ', 0, 0, 0, 0, 0, 0);
    for (std::size_t k = 0; k < lines; ++k, in += 16, offset += 16, out += 77) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        // The offset's bytes most significant first, each to two digits.
        const __m128i o = _mm_cvtsi32_si128(static_cast<int>(__builtin_bswap32(offset)));
        const __m128i od =
            _mm_unpacklo_epi8(_mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(o, 4), nibble)),
                              _mm_shuffle_epi8(digits, _mm_and_si128(o, nibble)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(_mm_move_epi64(od), gap));
        const HexField f = hex_field(x, digits);
        for (int p = 0; p < 3; ++p)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 10 + 16 * p), f.part[p]);
        const __m128i printable = _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(0x1F)),
                                                _mm_cmplt_epi8(x, _mm_set1_epi8(0x7F)));
        const __m128i chars = _mm_blendv_epi8(_mm_set1_epi8('.'), x, printable);
        out[58] = ' ';
        out[59] = ' ';
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 60), chars);
        out[76] = '\n';
    }
    return out;
}

// ASCII blocks of 32 characters are narrowed to bytes, their white space found by two range
// tests and dropped by compaction; a block with any other character goes to the scalar kernel.
QUORVEX_AVX2 HexClean hex_clean_avx2(const char32_t* in, std::size_t n, char* out) {
    HexClean r{0, false, false, false};
    const __m256i outside_ascii = _mm256_set1_epi32(~0x7F);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i a = load32(in + i);
        const __m256i b = load32(in + i + 8);
        const __m256i c = load32(in + i + 16);
        const __m256i d = load32(in + i + 24);
        const __m256i any = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
        if (!_mm256_testz_si256(any, outside_ascii)) {
            const HexClean part = scalar_kernels().hex_clean(in + i, 32, out + r.count);
            r.count += part.count;
            r.lower_x |= part.lower_x;
            r.upper_x |= part.upper_x;
            if (part.non_ascii) {
                r.non_ascii = true;
                return r;
            }
            continue;
        }
        const __m256i bytes = _mm256_permutevar8x32_epi32(
            _mm256_packus_epi16(_mm256_packus_epi32(a, b), _mm256_packus_epi32(c, d)), order);
        // U+0009-U+000D and U+001C-U+0020.
        const __m256i t1 = _mm256_sub_epi8(bytes, _mm256_set1_epi8(0x09));
        const __m256i t2 = _mm256_sub_epi8(bytes, _mm256_set1_epi8(0x1C));
        const __m256i space =
            _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(t1, _mm256_set1_epi8(4)), t1),
                            _mm256_cmpeq_epi8(_mm256_min_epu8(t2, _mm256_set1_epi8(4)), t2));
        r.lower_x |= mask_of(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('x'))) != 0;
        r.upper_x |= mask_of(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('X'))) != 0;
        r.count += compact(bytes, ~mask_of(space), reinterpret_cast<std::uint8_t*>(out + r.count));
    }
    const HexClean tail = scalar_kernels().hex_clean(in + i, n - i, out + r.count);
    r.count += tail.count;
    r.non_ascii = tail.non_ascii;
    r.lower_x |= tail.lower_x;
    r.upper_x |= tail.upper_x;
    return r;
}

QUORVEX_AVX2 std::size_t hex_decode_avx2(const char* in, std::size_t n, std::uint8_t* out) {
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i c = load32(in + i);
        const __m256i d = _mm256_sub_epi8(c, _mm256_set1_epi8('0'));
        const __m256i is_digit = _mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(9)), d);
        // Only 'A'-'F' and 'a'-'f' land on 'a'-'f' with the case bit set.
        const __m256i l =
            _mm256_sub_epi8(_mm256_or_si256(c, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
        const __m256i is_letter = _mm256_cmpeq_epi8(_mm256_min_epu8(l, _mm256_set1_epi8(5)), l);
        if (mask_of(_mm256_or_si256(is_digit, is_letter)) != 0xFFFFFFFFu)
            break;
        const __m256i value =
            _mm256_blendv_epi8(_mm256_add_epi8(l, _mm256_set1_epi8(10)), d, is_digit);
        const __m256i pairs = _mm256_maddubs_epi16(value, _mm256_set1_epi16(0x0110));
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(pairs, pairs), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i / 2), _mm256_castsi256_si128(packed));
    }
    return i + scalar_kernels().hex_decode(in + i, n - i, out + i / 2);
}

} // namespace

const Kernels AVX2_KERNELS{"avx2",           translate_avx2,  ascii_run_avx2,  outside_run_avx2,
                           expand_avx2,      narrow_avx2,     widen_avx2,      narrow32_avx2,
                           utf8_from32_avx2, hex_spaced_avx2, dump_lines_avx2, hex_clean_avx2,
                           hex_decode_avx2};

} // namespace quorvex::detail

#endif
