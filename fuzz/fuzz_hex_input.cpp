// ensure_bytes_from_hex_or_text in both modes: hex text against a plain reading of the rules, whole
// reasons and positions as typed included, and text against the character-set layer's encode with
// the reason alone.
//
// Input: flags (bit 0: hex mode), input encoding, mode; then the text in the form of to_text.

#include "core/charset.h"
#include "core/hex.h"
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <vector>

using namespace quorvex;
using namespace quorvex::fuzz;

namespace {

constexpr bool is_white(char32_t c) {
    constexpr char32_t WHITE[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x1C,   0x1D,   0x1E,
                                  0x1F,   0x20,   0x85,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002,
                                  0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A,
                                  0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    static_assert(std::size(WHITE) == 29);
    for (const char32_t w : WHITE)
        if (c == w)
            return true;
    return false;
}

// A character with where it was typed.
struct Typed {
    char32_t c;
    std::size_t at;
};

// Every occurrence of the pair, in one left-to-right pass that does not look at what it joins.
std::vector<Typed> remove_pair(const std::vector<Typed>& s, char32_t a, char32_t b) {
    std::vector<Typed> out;
    for (std::size_t r = 0; r < s.size();) {
        if (s[r].c == a && r + 1 < s.size() && s[r + 1].c == b) {
            r += 2;
        } else {
            out.push_back(s[r++]);
        }
    }
    return out;
}

int digit(char32_t c) {
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<int>(c - 'A' + 10);
    return -1;
}

std::string code_point(char32_t c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
    return buf;
}

// A character named in a reason: itself in quotes where it prints, else its code point.
std::string named(char32_t c) {
    if (c > 0x20 && c < 0x7F)
        return std::string("'") + static_cast<char>(c) + "'";
    return code_point(c);
}

// The bytes, or the whole reason of the first broken rule.
struct HexReading {
    Bytes bytes;
    std::string reason;
};

HexReading read_hex(std::u32string_view text) {
    std::vector<Typed> kept;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!is_white(text[i]))
            kept.push_back({text[i], i});
    kept = remove_pair(remove_pair(kept, '0', 'x'), '0', 'X');
    for (const Typed& t : kept)
        if (t.c >= 0x80)
            return {{},
                    "only ASCII characters are allowed (" + code_point(t.c) + " at position " +
                        std::to_string(t.at) + ")"};
    if (kept.size() % 2 != 0)
        return {{}, "odd number of hex digits (" + std::to_string(kept.size()) + ")"};
    HexReading r;
    for (std::size_t i = 0; i < kept.size(); i += 2) {
        const int hi = digit(kept[i].c);
        const int lo = digit(kept[i + 1].c);
        if (hi < 0 || lo < 0) {
            const Typed& bad = hi < 0 ? kept[i] : kept[i + 1];
            return {{},
                    named(bad.c) + " at position " + std::to_string(bad.at) +
                        " is not a hex digit"};
        }
        r.bytes += static_cast<char>(hi * 16 + lo);
    }
    return r;
}

void check_hex(std::u32string_view text, std::string_view encoding, std::string_view mode) {
    const Outcome<Bytes> got =
        outcome([&] { return ensure_bytes_from_hex_or_text(text, true, encoding, mode); });
    expect_eq(
        outcome([&] { return ensure_bytes_from_hex_or_text(text, true, "latin-1", "strict"); }),
        got, "the encoding and the mode play no part in hex mode");
    const HexReading expected = read_hex(text);
    if (!expected.reason.empty()) {
        expect_eq(got, Outcome<Bytes>{std::nullopt, "Invalid hex input: " + expected.reason},
                  "the reason of the first rule broken, at the position typed");
        return;
    }
    expect_eq(got, Outcome<Bytes>{expected.bytes, {}}, "bytes read from hex");
    const std::string hex = to_hex(*got.value);
    expect_eq(outcome([&] {
                  return ensure_bytes_from_hex_or_text(Text(hex.begin(), hex.end()), true,
                                                       "latin-1", "strict");
              }),
              got, "to_hex reads back");
}

void check_text(std::u32string_view text, std::string_view encoding, std::string_view mode) {
    const Outcome<Bytes> got =
        outcome([&] { return ensure_bytes_from_hex_or_text(text, false, encoding, mode); });
    expect_eq(got, outcome([&] { return encode(text, encoding, mode); }),
              "text mode is the encode, its reason alone");
    if (mode != "strict" && encoding != MISSING_CODEC && !got.value)
        fail("text mode raised under \"replace\" or \"ignore\"", got.error);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    const bool hex_mode = in.byte() % 2 != 0;
    const std::string_view encoding = in.pick(CODECS);
    const std::string_view mode = in.pick(MODES);
    const Text text = to_text(in.rest());
    if (hex_mode)
        check_hex(text, encoding, mode);
    else
        check_text(text, encoding, mode);
    return 0;
}
