#include "core/roundtrip.h"

#include "core/detail/codec.h"
#include "core/detail/text_codec.h"
#include "core/transcoder.h"

#include <algorithm>

namespace quorvex {
namespace {

template <typename String>
std::optional<std::uint64_t> mismatch_at(const String& start, const String& back) {
    const auto [a, b] = std::mismatch(start.begin(), start.end(), back.begin(), back.end());
    if (a == start.end() && b == back.end())
        return std::nullopt;
    return static_cast<std::uint64_t>(a - start.begin());
}

// Cuts off the end of `bytes` that may hold the start of a UTF-8 unit completed by later bytes.
// Every unit, well-formed or not, is one byte that is no continuation byte and the continuation
// bytes after it, at most four in all; so the input may be cut before any other byte.
std::size_t whole_units(std::string_view bytes, std::string_view encoding) {
    if (encoding != "utf-8")
        return bytes.size();
    for (std::size_t i = bytes.size(); i > 0 && bytes.size() - i < 4; --i)
        if ((static_cast<unsigned char>(bytes[i - 1]) & 0xC0) != 0x80)
            return i - 1;
    return bytes.size();
}

} // namespace

std::string_view TripVerdict::summary() const noexcept {
    if (start == TripStart::ebcdic)
        return first_difference ? "Round-trip DIFFERENT (bytes changed)."
                                : "Round-trip OK (EBCDIC -> Text -> EBCDIC is identical).";
    return first_difference ? "Round-trip DIFFERENT (text changed)."
                            : "Round-trip OK (Text -> EBCDIC -> Text is identical).";
}

std::string TripVerdict::difference() const {
    if (!first_difference)
        return {};
    return std::string("First difference at ") +
           (start == TripStart::ebcdic ? "byte" : "character") + " offset " +
           std::to_string(*first_difference) + ".";
}

EbcdicTrip roundtrip_ebcdic(std::string_view ebcdic_bytes, std::string_view ebcdic_codec,
                            std::string_view target_encoding, ErrorMode errors) {
    const Text text = ebcdic_to_text(ebcdic_bytes, ebcdic_codec, target_encoding, errors).text;
    EbcdicTrip trip;
    trip.back = text_to_ebcdic(text, ebcdic_codec, target_encoding, errors).bytes;
    trip.verdict = {TripStart::ebcdic, mismatch_at(ebcdic_bytes, std::string_view(trip.back))};
    return trip;
}

EbcdicTrip roundtrip_ebcdic(std::string_view ebcdic_bytes, std::string_view ebcdic_codec,
                            std::string_view target_encoding, std::string_view errors) {
    return roundtrip_ebcdic(ebcdic_bytes, ebcdic_codec, target_encoding,
                            detail::require_mode(errors));
}

TextTrip roundtrip_text(std::u32string_view text, std::string_view ebcdic_codec,
                        std::string_view target_encoding, ErrorMode errors) {
    const Bytes ebcdic = text_to_ebcdic(text, ebcdic_codec, target_encoding, errors).bytes;
    TextTrip trip;
    trip.back = ebcdic_to_text(ebcdic, ebcdic_codec, target_encoding, errors).text;
    trip.verdict = {TripStart::text, mismatch_at(text, std::u32string_view(trip.back))};
    return trip;
}

TextTrip roundtrip_text(std::u32string_view text, std::string_view ebcdic_codec,
                        std::string_view target_encoding, std::string_view errors) {
    return roundtrip_text(text, ebcdic_codec, target_encoding, detail::require_mode(errors));
}

namespace detail {

// The pieces compared are aligned (each unit of the start gives at most one unit back, and a
// piece that comes back comes from the same piece of the start), so the first mismatch inside a
// piece is the first difference of the whole.
struct RoundTripState {
    RoundTripState(TripStart start_, std::string_view codec_, std::string_view encoding_,
                   Mode mode_, Transcoder first_, Transcoder second_,
                   std::optional<Transcoder> back_)
        : start(start_)
        , codec(codec_)
        , encoding(encoding_)
        , mode(mode_)
        , first(std::move(first_))
        , second(std::move(second_))
        , back(std::move(back_)) {}

    TripStart start;
    std::string codec;
    std::string encoding;
    Mode mode;
    // From EBCDIC: the target encoding, whose output is dropped, then the text carried as UTF-8,
    // which holds every character, and encoded back. From text: the source to EBCDIC, and the
    // EBCDIC to the target, which fails where the text that comes back cannot be encoded.
    Transcoder first;
    Transcoder second;
    std::optional<Transcoder> back;
    std::uint64_t units = 0; // bytes or characters compared so far
    std::optional<std::uint64_t> first_difference;
    Bytes dropped;
    Bytes text;
    Bytes again;
    // From text: the failures of the target encoding wait for the encode failures of the first
    // step, which the whole-buffer functions meet first; and the bytes of a cut UTF-8 unit.
    std::optional<ConversionError> later;
    std::string pending;
    Bytes ebcdic;

    void feed_ebcdic(std::string_view chunk);
    void feed_text(std::string_view chunk);
    void check_back();
    void compare_text(std::string_view piece);
};

void RoundTripState::feed_ebcdic(std::string_view chunk) {
    dropped.clear();
    first.feed(chunk, dropped);
    text.clear();
    second.feed(chunk, text);
    again.clear();
    back->feed(text, again);
    if (!first_difference)
        if (const auto at = mismatch_at(chunk, std::string_view(again)))
            first_difference = units + *at;
    units += chunk.size();
}

void RoundTripState::check_back() {
    if (later)
        return;
    try {
        dropped.clear();
        second.feed(ebcdic, dropped);
    } catch (const ConversionError& e) {
        later = e;
    }
}

// The transcoders report every failure; where there is none, "replace" gives the same texts as
// "strict".
void RoundTripState::compare_text(std::string_view piece) {
    const Mode lenient = mode == Mode::strict ? Mode::replace : mode;
    const Text start_text = decode_step(piece, encoding, lenient, {});
    const Text again_text =
        decode_step(encode_step(start_text, codec, lenient, {}), codec, lenient, {});
    if (const auto at = mismatch_at(start_text, again_text))
        first_difference = units + *at;
    units += start_text.size();
}

void RoundTripState::feed_text(std::string_view chunk) {
    ebcdic.clear();
    first.feed(chunk, ebcdic);
    check_back();
    if (!first_difference) {
        pending += chunk;
        const std::size_t cut = whole_units(pending, encoding);
        compare_text(std::string_view(pending).substr(0, cut));
        pending.erase(0, cut);
    }
}

} // namespace detail

using detail::RoundTripState;

RoundTrip::RoundTrip(std::unique_ptr<RoundTripState> state)
    : state_(std::move(state)) {}
RoundTrip::RoundTrip(RoundTrip&&) noexcept = default;
RoundTrip& RoundTrip::operator=(RoundTrip&&) noexcept = default;
RoundTrip::~RoundTrip() = default;

RoundTrip RoundTrip::from_ebcdic(std::string_view ebcdic_codec, std::string_view target_encoding,
                                 ErrorMode errors) {
    // Made one after the other, so that a bad name fails as the first step meets it.
    Transcoder to_target = Transcoder::ebcdic_to_target(ebcdic_codec, target_encoding, errors);
    Transcoder to_text = Transcoder::ebcdic_to_target(ebcdic_codec, "utf-8", errors);
    Transcoder back = Transcoder::source_to_ebcdic("utf-8", ebcdic_codec, errors);
    return RoundTrip(std::make_unique<RoundTripState>(TripStart::ebcdic, ebcdic_codec,
                                                      target_encoding, errors, std::move(to_target),
                                                      std::move(to_text), std::move(back)));
}

RoundTrip RoundTrip::from_ebcdic(std::string_view ebcdic_codec, std::string_view target_encoding,
                                 std::string_view errors) {
    return from_ebcdic(ebcdic_codec, target_encoding, detail::require_mode(errors));
}

RoundTrip RoundTrip::from_text(std::string_view source_encoding, std::string_view ebcdic_codec,
                               ErrorMode errors) {
    Transcoder to_ebcdic = Transcoder::source_to_ebcdic(source_encoding, ebcdic_codec, errors);
    Transcoder to_target = Transcoder::ebcdic_to_target(ebcdic_codec, source_encoding, errors);
    return RoundTrip(std::make_unique<RoundTripState>(TripStart::text, ebcdic_codec,
                                                      source_encoding, errors, std::move(to_ebcdic),
                                                      std::move(to_target), std::nullopt));
}

RoundTrip RoundTrip::from_text(std::string_view source_encoding, std::string_view ebcdic_codec,
                               std::string_view errors) {
    return from_text(source_encoding, ebcdic_codec, detail::require_mode(errors));
}

void RoundTrip::feed(std::string_view chunk) {
    if (state_->start == TripStart::ebcdic)
        state_->feed_ebcdic(chunk);
    else
        state_->feed_text(chunk);
}

TripVerdict RoundTrip::finish() {
    RoundTripState& s = *state_;
    if (s.start == TripStart::ebcdic) {
        s.dropped.clear();
        s.first.finish(s.dropped);
        s.text.clear();
        s.second.finish(s.text);
        s.back->finish(s.again);
    } else {
        s.ebcdic.clear();
        s.first.finish(s.ebcdic);
        s.check_back();
        if (s.later)
            throw *s.later;
        s.dropped.clear();
        s.second.finish(s.dropped);
        if (!s.first_difference)
            s.compare_text(s.pending);
    }
    return {s.start, s.first_difference};
}

} // namespace quorvex
