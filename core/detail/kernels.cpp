/*
 * Portable byte-at-a-time loops for table translation, ASCII scanning and table expansion, and the
 * choice between them and the AVX2 set.
 */
#include "core/detail/kernels.h"

#include <cstring>

namespace quorvex::detail {
namespace {

std::size_t translate_scalar(const std::uint8_t* in, std::uint8_t* out, std::size_t n,
                             const std::uint8_t* table, int stop) {
    if (stop < 0) {
        for (std::size_t i = 0; i < n; ++i)
            out[i] = table[in[i]];
        return n;
    }
    for (std::size_t i = 0; i < n; ++i) {
        // The stop byte itself is written before the return, though the count excludes it.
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

std::size_t expand_scalar(const std::uint8_t* in, std::size_t n, const std::uint32_t* table,
                          const std::uint8_t*, char* out, std::size_t* written) {
    char* w = out;
    std::size_t i = 0;
    for (; i < n; ++i) {
        const std::uint32_t e = table[in[i]];
        if (e >> ENTRY_KIND_SHIFT)
            break;
        // Copies four bytes whatever the length, then advances by the length alone, so out needs
        // slack at its end. On a little-endian CPU, 0x0200A9C3 writes C3 A9 and advances 2.
        std::memcpy(w, &e, 4);
        w += (e >> ENTRY_LEN_SHIFT) & 3;
    }
    *written = static_cast<std::size_t>(w - out);
    return i;
}

constexpr Kernels SCALAR{translate_scalar, ascii_run_scalar, expand_scalar};

} // namespace

const Kernels& scalar_kernels() noexcept {
    return SCALAR;
}

const Kernels& best_kernels() noexcept {
    // Chosen once, on the first call.
    static const Kernels* best = avx2_kernels() ? avx2_kernels() : &SCALAR;
    return *best;
}

} // namespace quorvex::detail
