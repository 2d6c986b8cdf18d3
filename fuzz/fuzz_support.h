#pragma once

#include "core/conversion.h"
#include "core/tables.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex::fuzz {

// The first bytes of an input pick the options of a run; what follows is the data.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size)
        : rest_(reinterpret_cast<const char*>(data), size) {}

    // The next option byte; 0 once the input is used up, so that short inputs still run.
    std::uint8_t byte() {
        if (rest_.empty())
            return 0;
        const auto b = static_cast<std::uint8_t>(rest_.front());
        rest_.remove_prefix(1);
        return b;
    }

    std::uint32_t word() {
        std::uint32_t w = 0;
        for (int i = 0; i < 4; ++i)
            w |= static_cast<std::uint32_t>(byte()) << (8 * i);
        return w;
    }

    template <class T, std::size_t N>
    const T& pick(const std::array<T, N>& items) {
        return items[byte() % N];
    }

    [[nodiscard]] std::string_view rest() const { return rest_; }

private:
    std::string_view rest_;
};

// A page that no converter supplies, so that the "not supported" failures get fuzzed too.
inline constexpr std::string_view MISSING_CODEC = "cp1025";

inline constexpr std::array<std::string_view, 3> MODES{"strict", "replace", "ignore"};

// The 28 pages, then the missing one.
inline constexpr auto PAGES = [] {
    std::array<std::string_view, EBCDIC_CODEPAGES.size() + 1> names{};
    for (std::size_t i = 0; i < EBCDIC_CODEPAGES.size(); ++i)
        names[i] = EBCDIC_CODEPAGES[i].name;
    names.back() = MISSING_CODEC;
    return names;
}();

// The three targets, then the missing codec.
inline constexpr auto TARGETS = [] {
    std::array<std::string_view, ASCII_TARGETS.size() + 1> names{};
    for (std::size_t i = 0; i < ASCII_TARGETS.size(); ++i)
        names[i] = ASCII_TARGETS[i].name;
    names.back() = MISSING_CODEC;
    return names;
}();

// Every codec name the core supplies, then the missing one.
inline constexpr auto CODECS = [] {
    std::array<std::string_view, ASCII_TARGETS.size() + EBCDIC_CODEPAGES.size() + 1> names{};
    std::size_t i = 0;
    for (const Choice& c : ASCII_TARGETS)
        names[i++] = c.name;
    for (const Choice& c : EBCDIC_CODEPAGES)
        names[i++] = c.name;
    names[i] = MISSING_CODEC;
    return names;
}();

[[nodiscard]] constexpr bool is_page(std::string_view codec) {
    return codec.starts_with("cp");
}

// Code points from bytes, read like UTF-8 but letting overlong forms, surrogates and values up to
// 0x1FFFFF through; F8 to FF take the next four bytes as any 32-bit value, and a byte that starts
// nothing stands for the code point of its value. So every value a text can hold is reachable.
[[nodiscard]] inline Text to_text(std::string_view bytes) {
    Text text;
    text.reserve(bytes.size());
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p != end) {
        const std::uint8_t b = *p;
        const int tail = b < 0xC0 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : b < 0xF8 ? 3 : 4;
        bool whole = tail != 0 && end - p > tail;
        for (int k = 1; whole && k <= tail && b < 0xF8; ++k)
            whole = (p[k] & 0xC0) == 0x80;
        if (!whole) {
            text.push_back(b);
            ++p;
            continue;
        }
        char32_t cp = b < 0xF8 ? (b & (0x3F >> tail)) : 0;
        for (int k = 1; k <= tail; ++k)
            cp = b < 0xF8 ? (cp << 6) | (p[k] & 0x3F) : (cp << 8) | p[k];
        text.push_back(cp);
        p += tail + 1;
    }
    return text;
}

// The bytes that to_text reads back as the given text.
[[nodiscard]] inline std::string from_text(std::u32string_view text) {
    std::string out;
    for (const char32_t cp : text) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x200000) {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += '\xF8';
            for (int shift = 24; shift >= 0; shift -= 8)
                out += static_cast<char>((cp >> shift) & 0xFF);
        }
    }
    return out;
}

// What a call gave: its value, or the message of the ConversionError it raised. Any other
// exception escapes, and libFuzzer reports it.
template <class T>
struct Outcome {
    std::optional<T> value;
    std::string error;
    bool operator==(const Outcome&) const = default;
};

template <class F>
auto outcome(F&& call) -> Outcome<decltype(call())> {
    try {
        return {call(), {}};
    } catch (const ConversionError& e) {
        return {std::nullopt, e.what()};
    }
}

[[nodiscard]] inline std::string show(std::string_view bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string s = "bytes[" + std::to_string(bytes.size()) + "]";
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        s += ' ';
        s += DIGITS[b >> 4];
        s += DIGITS[b & 15];
    }
    return s;
}

[[nodiscard]] inline std::string show(std::u32string_view text) {
    std::string s = "text[" + std::to_string(text.size()) + "]";
    for (const char32_t cp : text) {
        char buf[16];
        std::snprintf(buf, sizeof buf, " U+%04X", static_cast<unsigned>(cp));
        s += buf;
    }
    return s;
}

[[nodiscard]] inline std::string show(char c) {
    return show(std::string_view(&c, 1));
}

[[nodiscard]] inline std::string show(std::size_t n) {
    return std::to_string(n);
}

[[nodiscard]] inline std::string show(bool b) {
    return b ? "true" : "false";
}

template <class T>
[[nodiscard]] std::string show(const Outcome<T>& o) {
    return o.value ? show(*o.value) : "ConversionError \"" + o.error + "\"";
}

// A broken property: say what and how, then abort so that libFuzzer keeps the input.
[[noreturn]] inline void fail(std::string_view what, std::string_view detail) {
    std::fprintf(stderr, "\n*** %.*s\n%.*s\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(detail.size()), detail.data());
    std::abort();
}

inline void expect(bool ok, std::string_view what) {
    if (!ok)
        fail(what, {});
}

template <class T>
void expect_eq(const T& got, const T& expected, std::string_view what) {
    if (!(got == expected))
        fail(what, "expected: " + show(expected) + "\n     got: " + show(got));
}

// A failure message must start with `head`; the reason that follows is free.
inline void expect_message(const std::string& message, std::string_view head,
                           std::string_view what) {
    if (!message.starts_with(head))
        fail(what, "expected a message starting \"" + std::string(head) + "\"\n     got: \"" +
                       message + "\"");
}

// Whether a reason names a zero-based position, alone or as the start of a range.
[[nodiscard]] inline bool names_position(std::string_view message, std::size_t position) {
    const std::string n = std::to_string(position);
    for (const std::string& form : {" position " + n, " positions " + n + "-"}) {
        for (std::size_t at = message.find(form); at != std::string_view::npos;
             at = message.find(form, at + 1)) {
            const std::size_t after = at + form.size();
            if (form.back() == '-' || after == message.size() || message[after] < '0' ||
                message[after] > '9')
                return true;
        }
    }
    return false;
}

} // namespace quorvex::fuzz
