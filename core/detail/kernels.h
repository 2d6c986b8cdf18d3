#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvex::detail {

// An entry of a composed single-byte table: the output bytes in the low 24 bits (first byte
// lowest), their count in bits 24-25, and a failure kind in bits 28-29.
inline constexpr std::uint32_t ENTRY_LEN_SHIFT = 24;
inline constexpr std::uint32_t ENTRY_KIND_SHIFT = 28;
inline constexpr std::uint32_t ENTRY_DECODE_FAILS = 1;
inline constexpr std::uint32_t ENTRY_ENCODE_FAILS = 2;

// The whole-buffer loops of the transcoder. Each kernel has a scalar twin that gives identical
// results; the fast ones are chosen at run time by what the CPU supports.
struct Kernels {
    // Writes table[in[i]] for all n bytes; returns the count before the first output byte equal
    // to `stop`, or n (`stop` < 0: never stops).
    std::size_t (*translate)(const std::uint8_t* in, std::uint8_t* out, std::size_t n,
                             const std::uint8_t* table, int stop);
    // Length of the leading run of bytes below 0x80.
    std::size_t (*ascii_run)(const std::uint8_t* in, std::size_t n);
    // Writes the bytes of each entry until an entry carries a failure kind; returns the input
    // consumed and sets *written. `lead` holds the output of every one-byte entry below 0x80 and
    // 0x80 elsewhere. `out` needs room for 3 * n + 4 bytes.
    std::size_t (*expand)(const std::uint8_t* in, std::size_t n, const std::uint32_t* table,
                          const std::uint8_t* lead, char* out, std::size_t* written);
};

[[nodiscard]] const Kernels& scalar_kernels() noexcept;
// Null where the CPU lacks AVX2.
[[nodiscard]] const Kernels* avx2_kernels() noexcept;
[[nodiscard]] const Kernels& best_kernels() noexcept;

} // namespace quorvex::detail
