#pragma once

#include "core/detail/failure.h"
#include "core/detail/kernels.h"
#include "core/tables.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quorvex::detail {

using Mode = ErrorMode;

inline constexpr char32_t NO_CHAR = 0xFFFFFFFF;
// What "replace" writes for a unit that does not decode, and for a character that does not encode
// where the codec has no question byte of its own.
inline constexpr char32_t REPLACEMENT = 0xFFFD;
inline constexpr std::uint8_t QUESTION_MARK = 0x3F;

// What a mode does with a unit that fails to convert, the one rule of the error modes: the
// failure stands ("strict"), the unit becomes `replacement` ("replace"), or it is dropped
// ("ignore").
template <typename Unit>
struct StandIn {
    bool fails;
    bool writes;
    Unit unit;
};

template <typename Unit>
[[nodiscard]] constexpr StandIn<Unit> stand_in(Mode mode, Unit replacement) noexcept {
    return {mode == Mode::strict, mode == Mode::replace, replacement};
}

// One table-driven codec serves ascii, latin-1 and every EBCDIC page; they differ only in data.
struct SingleByteCodec {
    std::string_view name;
    std::array<char32_t, 256> decode{};    // NO_CHAR where the byte is undecodable
    std::vector<std::uint16_t> encode;     // indexed by code point: 0x100 | byte, or 0 for none
    std::uint8_t question = QUESTION_MARK; // the byte that "replace" writes
    FailureKind decode_failure = FailureKind::unassigned_byte;
    FailureKind encode_failure = FailureKind::no_mapping;
    // The same tables for the vector kernels: `decode` in byte planes (nothing where they cannot
    // hold it), and the bytes of the characters below U+0800.
    std::optional<WideTable> wide;
    NarrowTable narrow;

    // Fills `wide` and `narrow` from `decode` and `encode`.
    void finish_tables() noexcept;

    // The byte for a code point, or -1.
    [[nodiscard]] int encode_one(char32_t cp) const noexcept {
        if (cp >= encode.size())
            return -1;
        const std::uint16_t e = encode[cp];
        return e ? (e & 0xFF) : -1;
    }
};

struct MixedCodec;

// A codec is single-byte (sbcs set), a mixed page of single and double bytes (mixed set), or
// utf-8 (neither).
struct Codec {
    std::string_view name;
    const SingleByteCodec* sbcs = nullptr;
    const MixedCodec* mixed = nullptr;
    [[nodiscard]] bool is_utf8() const noexcept { return sbcs == nullptr && mixed == nullptr; }
    [[nodiscard]] std::uint8_t question() const noexcept;
};

// The codec of a name, loading an EBCDIC page from ICU on first use (thread-safe); nothing when
// the name is not supplied.
[[nodiscard]] std::optional<Codec> find_codec(std::string_view name);

// Like the above, but throw the step's failure.
[[nodiscard]] Codec require_codec(std::string_view name, std::string_view prefix);
[[nodiscard]] Mode require_mode(std::string_view name);

} // namespace quorvex::detail
