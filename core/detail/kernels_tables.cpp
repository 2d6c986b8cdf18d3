/*
 * Builds the compact tables that conversion kernels read from plain per-byte or per-character
 * mappings. A shared idea runs through them: where some inputs have no mapping, a value that no
 * mapped input produces is found and given to them, so that a kernel can spot a miss by comparing
 * its result with that value. The search goes down from 255.
 */
#include "core/detail/codec.h"
#include "core/detail/kernels.h"

#include <array>

namespace quorvex::detail {
namespace {

// The first of the 128 characters that an even lead byte and the next one begin.
constexpr int window_base(int lead) {
    return (lead & 0x1F) << 6;
}

// Slots 0 to 127 are ASCII and the rest are the 128 characters of the window. With lead 0xC4 the
// base is 0x100, so slot 130 is character 0x102.
NarrowWindow make_window(const NarrowTable& table, int lead) {
    NarrowWindow w;
    w.lead = lead;
    const auto at = [&](int j) { return table.wide[j < 128 ? j : window_base(lead) + j - 128]; };
    std::array<bool, 256> used{};
    bool any_missing = false;
    for (int j = 0; j < 256; ++j) {
        const std::uint16_t e = at(j);
        w.byte[j] = static_cast<std::uint8_t>(e);
        used[e & 0xFF] |= e != 0;
        any_missing |= e == 0;
    }
    if (!any_missing)
        return w;
    // The mapped characters take distinct bytes, so a missing one leaves a byte free.
    int free_byte = 255;
    while (used[free_byte])
        --free_byte;
    w.stop = free_byte;
    for (int j = 0; j < 256; ++j)
        if (!at(j))
            w.byte[j] = static_cast<std::uint8_t>(free_byte);
    return w;
}

} // namespace

// Splits each entry into a plane of first bytes and one of second bytes. 0x80 can never begin a
// UTF-8 character, so it marks the bytes the planes do not cover: special kinds, empty output and
// three-byte characters.
Planes make_planes(const std::uint32_t* table) noexcept {
    Planes p;
    for (int b = 0; b < 256; ++b) {
        const std::uint32_t e = table[b];
        const std::uint32_t len = e >> ENTRY_KIND_SHIFT ? 0 : (e >> ENTRY_LEN_SHIFT) & 3;
        const auto first = static_cast<std::uint8_t>(e);
        p.first[b] = 0x80;
        if ((len == 1 && first < 0x80) || (len == 2 && first >= 0xC0)) {
            p.first[b] = first;
            p.second[b] = static_cast<std::uint8_t>(e >> 8);
        }
    }

    std::array<bool, 256> used{};
    bool any_other = false;
    // Stays true while each covered byte yields a character below 0x100, which then fits in one
    // byte of latin1.
    p.latin1_shaped = true;
    for (int b = 0; b < 256; ++b) {
        const std::uint8_t first = p.first[b];
        const std::uint8_t second = p.second[b];
        if (first == 0x80) {
            any_other = true;
        } else if (first < 0x80) {
            p.latin1[b] = first;
        } else if ((first == 0xC2 || first == 0xC3) && (second & 0xC0) == 0x80) {
            // C3 A9 gives (3 << 6) | 0x29 = 0xE9.
            p.latin1[b] = static_cast<std::uint8_t>((first & 3) << 6 | (second & 0x3F));
        } else {
            p.latin1_shaped = false;
        }
        used[p.latin1[b]] |= first != 0x80;
    }
    if (!any_other)
        return p;
    int free_value = 255;
    while (free_value >= 0 && used[free_value])
        --free_value;
    if (free_value < 0) {
        p.latin1_shaped = false;
        return p;
    }
    p.marker = free_value;
    for (int b = 0; b < 256; ++b)
        if (p.first[b] == 0x80)
            p.latin1[b] = static_cast<std::uint8_t>(free_value);
    return p;
}

// Needs table.wide filled in beforehand. The second window goes to the even lead from C4 to DE
// whose 128 characters reach the most distinct bytes. A tie keeps the lower lead, and if none has
// a mapped character the window stays default.
void finish_narrow_table(NarrowTable& table) noexcept {
    table.latin1 = make_window(table, 0xC2);
    // Counted in distinct bytes, so that the replacement byte that "replace" gives every
    // unmapped character counts once.
    int best = -1;
    int best_count = 0;
    for (int lead = 0xC4; lead < 0xE0; lead += 2) {
        std::array<bool, 256> used{};
        int count = 0;
        for (int j = 0; j < 128; ++j) {
            const std::uint16_t e = table.wide[window_base(lead) + j];
            // The count must look at used before the next line marks the byte.
            count += e != 0 && !used[e & 0xFF];
            used[e & 0xFF] |= e != 0;
        }
        if (count > best_count) {
            best = lead;
            best_count = count;
        }
    }
    table.second = best < 0 ? NarrowWindow{} : make_window(table, best);
}

// Splits each character into two bytes, 0x20AC into high 0x20 and low 0xAC, so one above 0xFFFF
// yields no table.
std::optional<WideTable> make_wide_table(const char32_t* decode) noexcept {
    WideTable t;
    std::array<bool, 256> used{};
    bool any_missing = false;
    for (int b = 0; b < 256; ++b) {
        const char32_t cp = decode[b];
        if (cp == NO_CHAR) {
            any_missing = true;
            continue;
        }
        if (cp > 0xFFFF)
            return std::nullopt;
        t.low[b] = static_cast<std::uint8_t>(cp);
        t.high[b] = static_cast<std::uint8_t>(cp >> 8);
        used[t.high[b]] = true;
    }
    if (!any_missing)
        return t;
    // A high byte in use cannot serve as the stop value, because widen_scalar would then stop at
    // real characters.
    int free_high = 255;
    while (free_high >= 0 && used[free_high])
        --free_high;
    if (free_high < 0)
        return std::nullopt;
    t.stop = free_high;
    for (int b = 0; b < 256; ++b)
        if (decode[b] == NO_CHAR)
            t.high[b] = static_cast<std::uint8_t>(free_high);
    return t;
}

// Adds a bitmap beside the plain flags: the low four bits of a byte pick the row and the next
// three pick the bit, with separate rows for each half of the range. Byte 0x2C sets bit 2 of
// low[12], and 0x9A sets bit 1 of high[10].
ByteSet make_byte_set(const std::array<bool, 256>& has) noexcept {
    ByteSet set;
    set.has = has;
    for (unsigned b = 0; b < 256; ++b)
        if (has[b]) {
            auto& row = b < 0x80 ? set.low : set.high;
            row[b & 0x0F] = static_cast<std::uint8_t>(row[b & 0x0F] | 1u << ((b >> 4) & 7));
        }
    return set;
}

} // namespace quorvex::detail
