#pragma once

#include "core/conversion.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

// Where a round trip starts: EBCDIC bytes, decoded and encoded back to EBCDIC; or text, encoded
// to EBCDIC and decoded back.
enum class TripStart : std::uint8_t { ebcdic, text };

struct TripVerdict {
    TripStart start = TripStart::ebcdic;
    // Zero-based, where the first unit that does not come back unchanged sits: a byte offset from
    // EBCDIC, a character offset from text. Nothing when the trip is identical.
    std::optional<std::uint64_t> first_difference;

    // "Round-trip OK (…)." or "Round-trip DIFFERENT (…)."
    [[nodiscard]] std::string_view summary() const noexcept;
    // "First difference at byte offset 7."; empty when the trip is identical.
    [[nodiscard]] std::string difference() const;
};

struct EbcdicTrip {
    TripVerdict verdict;
    Bytes back;
};

struct TextTrip {
    TripVerdict verdict;
    Text back;
};

// The EBCDIC bytes through the text of ebcdic_to_text and text_to_ebcdic back. The target
// encoding runs too: a character that it cannot hold fails the trip.
// The error mode, here and below, or its name in ERROR_MODES.
[[nodiscard]] EbcdicTrip roundtrip_ebcdic(std::string_view ebcdic_bytes,
                                          std::string_view ebcdic_codec,
                                          std::string_view target_encoding, ErrorMode errors);
[[nodiscard]] EbcdicTrip roundtrip_ebcdic(std::string_view ebcdic_bytes,
                                          std::string_view ebcdic_codec,
                                          std::string_view target_encoding,
                                          std::string_view errors);

// The text through text_to_ebcdic and the text of ebcdic_to_text back.
[[nodiscard]] TextTrip roundtrip_text(std::u32string_view text, std::string_view ebcdic_codec,
                                      std::string_view target_encoding, ErrorMode errors);
[[nodiscard]] TextTrip roundtrip_text(std::u32string_view text, std::string_view ebcdic_codec,
                                      std::string_view target_encoding, std::string_view errors);

namespace detail {
struct RoundTripState;
}

// The round trip over an input fed in chunks cut anywhere, in bounded memory: from EBCDIC bytes,
// or from text held as bytes in a source encoding. Failures throw ConversionError in the order
// the whole-buffer functions meet them.
class RoundTrip {
public:
    [[nodiscard]] static RoundTrip from_ebcdic(std::string_view ebcdic_codec,
                                               std::string_view target_encoding, ErrorMode errors);
    [[nodiscard]] static RoundTrip from_ebcdic(std::string_view ebcdic_codec,
                                               std::string_view target_encoding,
                                               std::string_view errors);
    [[nodiscard]] static RoundTrip from_text(std::string_view source_encoding,
                                             std::string_view ebcdic_codec, ErrorMode errors);
    [[nodiscard]] static RoundTrip from_text(std::string_view source_encoding,
                                             std::string_view ebcdic_codec,
                                             std::string_view errors);

    RoundTrip(RoundTrip&&) noexcept;
    RoundTrip& operator=(RoundTrip&&) noexcept;
    ~RoundTrip();

    void feed(std::string_view chunk);
    // Ends the input and judges the trip.
    [[nodiscard]] TripVerdict finish();

private:
    explicit RoundTrip(std::unique_ptr<detail::RoundTripState> state);
    std::unique_ptr<detail::RoundTripState> state_;
};

} // namespace quorvex
