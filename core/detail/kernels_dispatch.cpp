/*
 * Chooses which set of kernels the program runs. The available sets are collected once, scalar
 * first and AVX2 after it when the CPU can run it, and the choice made from that list is kept for
 * later calls.
 */
#include "core/detail/kernels.h"

#include <array>
#include <cstdlib>

namespace quorvex::detail {
namespace {

struct Supported {
    std::array<const Kernels*, 3> sets{};
    std::size_t count = 0;
};

const Supported& supported() noexcept {
    static const Supported s = [] {
        Supported r;
        r.sets[r.count++] = &scalar_kernels();
        if (const Kernels* k = avx2_kernels())
            r.sets[r.count++] = k;
        return r;
    }();
    return s;
}

} // namespace

const Kernels* avx2_kernels() noexcept {
#if defined(__x86_64__)
    // The CPU reports popcnt separately from avx2, so both are tested before this set is handed
    // out.
    static const bool runs = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    return runs ? &AVX2_KERNELS : nullptr;
#else
    return nullptr;
#endif
}

std::span<const Kernels* const> supported_kernels() noexcept {
    const Supported& s = supported();
    return {s.sets.data(), s.count};
}

const Kernels& best_kernels() noexcept {
    static const Kernels* const best = [] {
        const std::span<const Kernels* const> sets = supported_kernels();
        if (const char* forced = std::getenv("QUORVEX_KERNELS"))
            for (const Kernels* k : sets)
                if (k->name == forced)
                    return k;
        // An unmatched name in the variable also ends here. The list holds at least the scalar
        // set, so back() has an element.
        return sets.back();
    }();
    return *best;
}

} // namespace quorvex::detail
