#include "core/detail/kernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include <cstring>
#include <immintrin.h>

#define QUORVEX_AVX2 __attribute__((target("avx2")))

namespace quorvex::detail {
namespace {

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

QUORVEX_AVX2 std::size_t translate_avx2(const std::uint8_t* in, std::uint8_t* out, std::size_t n,
                                        const std::uint8_t* table, int stop) {
    const Rows rows = load_rows(table);
    std::size_t i = 0;
    if (stop < 0) {
#pragma GCC unroll 4
        for (; i + 32 <= n; i += 32) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), lookup(rows, x));
        }
        for (; i < n; ++i)
            out[i] = table[in[i]];
        return n;
    }
    const __m256i sentinel = _mm256_set1_epi8(static_cast<char>(stop));
#pragma GCC unroll 2
    for (; i + 32 <= n; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        const __m256i y = lookup(rows, x);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), y);
        const unsigned hit =
            static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(y, sentinel)));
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
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        const unsigned high = static_cast<unsigned>(_mm256_movemask_epi8(x));
        if (high)
            return i + static_cast<std::size_t>(__builtin_ctz(high));
    }
    while (i < n && in[i] < 0x80)
        ++i;
    return i;
}

// Blocks whose 32 bytes all map to one ASCII byte each are stored straight; any other block
// goes entry by entry, as the scalar kernel does.
QUORVEX_AVX2 std::size_t expand_avx2(const std::uint8_t* in, std::size_t n,
                                     const std::uint32_t* table, const std::uint8_t* lead,
                                     char* out, std::size_t* written) {
    const Rows rows = load_rows(lead);
    char* w = out;
    std::size_t i = 0;
    while (i < n) {
        if (i + 32 <= n) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
            const __m256i y = lookup(rows, x);
            if (_mm256_movemask_epi8(y) == 0) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(w), y);
                w += 32;
                i += 32;
                continue;
            }
        }
        const std::size_t end = i + 32 < n ? i + 32 : n;
        for (; i < end; ++i) {
            const std::uint32_t e = table[in[i]];
            if (e >> ENTRY_KIND_SHIFT) {
                *written = static_cast<std::size_t>(w - out);
                return i;
            }
            std::memcpy(w, &e, 4);
            w += (e >> ENTRY_LEN_SHIFT) & 3;
        }
    }
    *written = static_cast<std::size_t>(w - out);
    return n;
}

constexpr Kernels AVX2{translate_avx2, ascii_run_avx2, expand_avx2};

} // namespace

const Kernels* avx2_kernels() noexcept {
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported ? &AVX2 : nullptr;
}

} // namespace quorvex::detail

#else

namespace quorvex::detail {
const Kernels* avx2_kernels() noexcept {
    return nullptr;
}
} // namespace quorvex::detail

#endif
