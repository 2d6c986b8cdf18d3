#include "core/detail/text_codec.h"

#include "core/detail/kernels.h"
#include "core/detail/memory.h"
#include "core/detail/mixed.h"

#include <algorithm>

namespace quorvex::detail {
namespace {

// Results are converted a piece at a time into a buffer that stays in the cache and appended, so
// that they are written once and never zero-filled first.
constexpr std::size_t PIECE = 4096;
// After a unit that stops a kernel, this many go one at a time before the kernel is tried again:
// text that stops it often is served better by the plain loop than by restarting the kernel.
constexpr std::size_t STRETCH = 64;

// The table of the 128 ASCII characters, for the runs of UTF-8 text.
const SingleByteCodec& ascii() {
    return *find_codec("ascii")->sbcs;
}

std::optional<Failure> decode_mixed(std::string_view bytes, const MixedCodec& codec, Mode mode,
                                    Text& out) {
    MixedDecoder decoder(codec, mode);
    std::optional<Failure> failure;
    // A pair gives at most two characters, and the end two more.
    char32_t piece[2 * PIECE + 2];
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    for (std::size_t at = 0; at < bytes.size(); at += PIECE) {
        const std::size_t n = std::min(PIECE, bytes.size() - at);
        const char32_t* end = decoder.feed(p + at, n, at, piece, failure);
        if (failure)
            return failure;
        out.append(piece, static_cast<std::size_t>(end - piece));
    }
    const char32_t* end = decoder.finish(piece, failure);
    out.append(piece, static_cast<std::size_t>(end - piece));
    return failure;
}

std::optional<Failure> encode_mixed(std::u32string_view text, const MixedCodec& codec, Mode mode,
                                    Bytes& out) {
    MixedEncoder encoder(codec, mode);
    std::optional<Failure> failure;
    char piece[MixedEncoder::MOST * PIECE + MixedEncoder::MOST];
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t piece_end = i + std::min(PIECE, text.size() - i);
        char* w = piece;
        for (; i < piece_end; ++i) {
            w = encoder.put(text[i], i, w, failure);
            if (failure)
                return failure;
        }
        out.append(piece, static_cast<std::size_t>(w - piece));
    }
    char* w = encoder.finish(piece, failure);
    out.append(piece, static_cast<std::size_t>(w - piece));
    return failure;
}

} // namespace

std::optional<Failure> decode_into(std::string_view bytes, const Codec& codec, Mode mode,
                                   Text& out) {
    if (codec.mixed) {
        out.clear();
        reserve_fresh(out, bytes.size());
        return decode_mixed(bytes, *codec.mixed, mode, out);
    }
    const StandIn<char32_t> bad = stand_in(mode, REPLACEMENT);
    const Kernels& kernels = best_kernels();
    out.clear();
    reserve_fresh(out, bytes.size());
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto* end = p + bytes.size();
    const SingleByteCodec* sbcs = codec.sbcs;
    // A page's bytes, or the ASCII runs of UTF-8; what they stop at is judged one unit at a time.
    const WideTable* wide = sbcs ? (sbcs->wide ? &*sbcs->wide : nullptr) : &*ascii().wide;
    char32_t piece[PIECE];
    for (const auto* q = p; q != end;) {
        // Each unit gives at most one character.
        const auto* piece_end = q + std::min<std::size_t>(PIECE, static_cast<std::size_t>(end - q));
        char32_t* w = piece;
        while (q < piece_end) {
            if (wide) {
                const std::size_t done =
                    kernels.widen(q, static_cast<std::size_t>(piece_end - q), *wide, w);
                q += done;
                w += done;
                if (q == piece_end)
                    break;
            }
            const auto* stretch =
                q + std::min<std::size_t>(STRETCH, static_cast<std::size_t>(piece_end - q));
            while (q < stretch) {
                if (sbcs) {
                    const char32_t cp = sbcs->decode[*q];
                    if (cp != NO_CHAR)
                        *w++ = cp;
                    else if (bad.fails)
                        return byte_failure(*sbcs, *q, static_cast<std::uint64_t>(q - p));
                    else if (bad.writes)
                        *w++ = bad.unit;
                    ++q;
                    continue;
                }
                // A sequence may end past the piece; the next piece starts after it.
                const Utf8Step step = utf8_step(q, end);
                if (step.status == Utf8Status::ok)
                    *w++ = step.cp;
                else if (bad.fails)
                    return utf8_failure(step.status, q, step.length,
                                        static_cast<std::uint64_t>(q - p));
                else if (bad.writes)
                    *w++ = bad.unit;
                q += step.length;
            }
        }
        out.append(piece, static_cast<std::size_t>(w - piece));
    }
    return std::nullopt;
}

std::optional<Failure> encode_into(std::u32string_view text, const Codec& codec, Mode mode,
                                   Bytes& out) {
    if (codec.mixed) {
        out.clear();
        reserve_fresh(out, 2 * text.size() + 1);
        return encode_mixed(text, *codec.mixed, mode, out);
    }
    const StandIn<char> bad = stand_in(mode, static_cast<char>(codec.question()));
    const Kernels& kernels = best_kernels();
    out.clear();
    // UTF-8 gives up to three bytes for a character of the BMP; room not written costs nothing.
    reserve_fresh(out, codec.is_utf8() ? 3 * text.size() : text.size());
    const SingleByteCodec* sbcs = codec.sbcs;
    // A single-byte codec's characters below U+0800, or the UTF-8 of all of them; what the kernel
    // stops at is judged one character at a time.
    // Each character gives at most four bytes, and the UTF-8 kernel stores 16 at a time.
    char piece[4 * PIECE + 16];
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t piece_end = i + std::min(PIECE, text.size() - i);
        char* w = piece;
        while (i < piece_end) {
            if (sbcs) {
                const std::size_t done =
                    kernels.narrow32(text.data() + i, piece_end - i, sbcs->narrow,
                                     reinterpret_cast<std::uint8_t*>(w));
                i += done;
                w += done;
            } else {
                std::size_t written = 0;
                i += kernels.utf8_from32(text.data() + i, piece_end - i, w, &written);
                w += written;
            }
            for (const std::size_t stretch = std::min(i + STRETCH, piece_end); i < stretch; ++i) {
                const char32_t cp = text[i];
                if (sbcs) {
                    if (const int b = sbcs->encode_one(cp); b >= 0)
                        *w++ = static_cast<char>(b);
                    else if (bad.fails)
                        return encode_failure(*sbcs, cp, i);
                    else if (bad.writes)
                        *w++ = bad.unit;
                } else if (!is_surrogate(cp) && cp <= 0x10FFFF) {
                    w += utf8_put(cp, w);
                } else if (bad.fails) {
                    return unicode_failure(cp, i);
                } else if (bad.writes) {
                    *w++ = bad.unit;
                }
            }
        }
        out.append(piece, static_cast<std::size_t>(w - piece));
    }
    return std::nullopt;
}

Text decode_step(std::string_view bytes, std::string_view codec_name, Mode mode,
                 std::string_view prefix) {
    const Codec codec = require_codec(codec_name, prefix);
    Text text;
    if (auto failure = decode_into(bytes, codec, mode, text))
        raise(*failure, prefix);
    return text;
}

Bytes encode_step(std::u32string_view text, std::string_view codec_name, Mode mode,
                  std::string_view prefix) {
    const Codec codec = require_codec(codec_name, prefix);
    Bytes bytes;
    if (auto failure = encode_into(text, codec, mode, bytes))
        raise(*failure, prefix);
    return bytes;
}

} // namespace quorvex::detail
