#include "cli/roundtrip.h"

#include "core/ebcdic.h"
#include "cli/stream.h"
#include "core/charset.h"
#include "core/conversion.h"
#include "core/transcoder.h"

#include <algorithm>
#include <string>

namespace quorvex::cli {
namespace {

// The pieces compared are aligned (each unit of `start` gives at most one of `back`, and a piece
// of `back` comes from the same piece of `start`), so the first mismatch inside a piece is the
// first difference of the whole.
template <typename String>
std::optional<std::size_t> mismatch_at(const String& start, const String& back) {
    const auto [a, b] = std::mismatch(start.begin(), start.end(), back.begin(), back.end());
    if (a == start.end() && b == back.end())
        return std::nullopt;
    return static_cast<std::size_t>(a - start.begin());
}

Trip bytes_trip(Input& in, const Settings& s, Progress& progress) {
    // The target bytes are dropped, but the target encoding runs: a decoded character that the
    // target cannot hold fails the trip, as in the window.
    Transcoder to_target = Transcoder::ebcdic_to_target(s.codepage, s.target, s.errors);
    // The decoded text, carried as UTF-8, which holds every character, and encoded back.
    Transcoder to_text = Transcoder::ebcdic_to_target(s.codepage, "utf-8", s.errors);
    Transcoder back = Transcoder::source_to_ebcdic("utf-8", s.codepage, s.errors);

    std::string start(CHUNK, '\0');
    std::string fed;
    Bytes dropped;
    Bytes text;
    Bytes again;
    std::uint64_t offset = 0;
    Trip trip;
    for (;;) {
        const std::size_t n = in.read(start.data(), start.size());
        if (n == 0)
            break;
        fed.assign(start, 0, n);
        if (s.swap_lf_nl)
            swap_lf_nl(fed.data(), fed.size());
        dropped.clear();
        to_target.feed(fed, dropped);
        text.clear();
        to_text.feed(fed, text);
        again.clear();
        back.feed(text, again);
        if (s.swap_lf_nl)
            swap_lf_nl(again.data(), again.size());
        if (!trip.first_difference)
            if (const auto at =
                    mismatch_at(std::string_view(start.data(), n), std::string_view(again)))
                trip.first_difference = offset + *at;
        offset += n;
        progress.advance(n);
    }
    dropped.clear();
    to_target.finish(dropped);
    text.clear();
    to_text.finish(text);
    back.finish(again);
    return trip;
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

Trip text_trip(Input& in, const Settings& s, Progress& progress) {
    Transcoder to_ebcdic = Transcoder::source_to_ebcdic(s.target, s.codepage, s.errors);
    // Under "strict" the target encoding of the text that comes back fails like the window's.
    Transcoder to_target = Transcoder::ebcdic_to_target(s.codepage, s.target, s.errors);
    // Its failures wait for the encode failures of the first step, which the window meets first.
    std::optional<ConversionError> later;
    Bytes dropped;
    const auto check_back = [&](const Bytes& ebcdic) {
        if (later)
            return;
        try {
            dropped.clear();
            to_target.feed(ebcdic, dropped);
        } catch (const ConversionError& e) {
            later = e;
        }
    };

    // The texts are compared piece by piece. The transcoders above report every failure; where
    // there is none, "replace" gives the same texts as "strict".
    const std::string mode = s.errors == "strict" ? "replace" : s.errors;
    std::uint64_t characters = 0;
    Trip trip;
    const auto compare = [&](std::string_view piece) {
        const Text start = decode(piece, s.target, mode);
        const Text again = decode(encode(start, s.codepage, mode), s.codepage, mode);
        if (const auto at = mismatch_at(start, again))
            trip.first_difference = characters + *at;
        characters += start.size();
    };

    // --swap-lf-nl changes places in both directions of the trip, so it leaves the trip as it is.
    std::string buffer(CHUNK, '\0');
    std::string pending;
    Bytes ebcdic;
    for (;;) {
        const std::size_t n = in.read(buffer.data(), buffer.size());
        if (n == 0)
            break;
        const std::string_view chunk(buffer.data(), n);
        ebcdic.clear();
        to_ebcdic.feed(chunk, ebcdic);
        check_back(ebcdic);
        if (!trip.first_difference) {
            pending += chunk;
            const std::size_t cut = whole_units(pending, s.target);
            compare(std::string_view(pending).substr(0, cut));
            pending.erase(0, cut);
        }
        progress.advance(n);
    }
    ebcdic.clear();
    to_ebcdic.finish(ebcdic);
    check_back(ebcdic);
    if (later)
        throw *later;
    dropped.clear();
    to_target.finish(dropped);
    if (!trip.first_difference)
        compare(pending);
    return trip;
}

} // namespace

Trip roundtrip(Input& in, const Settings& settings, Progress& progress) {
    return settings.to_target ? bytes_trip(in, settings, progress)
                              : text_trip(in, settings, progress);
}

} // namespace quorvex::cli
