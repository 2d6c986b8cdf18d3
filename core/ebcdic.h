#pragma once

#include <cstddef>

namespace quorvex {

// These bytes are the same in all 28 pages.
inline constexpr char EBCDIC_LF = 0x25;
inline constexpr char EBCDIC_NL = 0x15;
inline constexpr char EBCDIC_SPACE = 0x40;

// z/OS UNIX text ends its lines with NL 0x15, which the pages map to U+0085, not to LF. Changing
// the two bytes on the EBCDIC side makes LF and NEL change places in the mapping, both ways.
inline void swap_lf_nl(char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = bytes[i] == EBCDIC_NL ? EBCDIC_LF : bytes[i] == EBCDIC_LF ? EBCDIC_NL : bytes[i];
}

} // namespace quorvex
