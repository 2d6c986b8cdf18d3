#include "core/detail/text_codec.h"

namespace quorvex::detail {

std::optional<Failure> decode_into(std::string_view bytes, const Codec& codec, Mode mode,
                                   Text& out) {
    const StandIn<char32_t> bad = stand_in(mode, REPLACEMENT);
    out.clear();
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto* end = p + bytes.size();
    if (const SingleByteCodec* sbcs = codec.sbcs) {
        for (const auto* q = p; q != end; ++q) {
            const char32_t cp = sbcs->decode[*q];
            if (cp != NO_CHAR)
                out.push_back(cp);
            else if (bad.fails)
                return byte_failure(*sbcs, *q, static_cast<std::uint64_t>(q - p));
            else if (bad.writes)
                out.push_back(bad.unit);
        }
        return std::nullopt;
    }
    for (const auto* q = p; q != end;) {
        const Utf8Step step = utf8_step(q, end);
        if (step.status == Utf8Status::ok)
            out.push_back(step.cp);
        else if (bad.fails)
            return utf8_failure(step.status, q, step.length, static_cast<std::uint64_t>(q - p));
        else if (bad.writes)
            out.push_back(bad.unit);
        q += step.length;
    }
    return std::nullopt;
}

std::optional<Failure> encode_into(std::u32string_view text, const Codec& codec, Mode mode,
                                   Bytes& out) {
    const StandIn<char> bad = stand_in(mode, static_cast<char>(codec.question()));
    out.clear();
    if (const SingleByteCodec* sbcs = codec.sbcs) {
        out.resize(text.size());
        std::size_t n = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const int b = sbcs->encode_one(text[i]);
            if (b >= 0)
                out[n++] = static_cast<char>(b);
            else if (bad.fails)
                return encode_failure(*sbcs, text[i], i);
            else if (bad.writes)
                out[n++] = bad.unit;
        }
        out.resize(n);
        return std::nullopt;
    }
    out.reserve(text.size());
    char buf[4];
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t cp = text[i];
        if (!is_surrogate(cp) && cp <= 0x10FFFF)
            out.append(buf, static_cast<std::size_t>(utf8_put(cp, buf)));
        else if (bad.fails)
            return unicode_failure(cp, i);
        else if (bad.writes)
            out.push_back(bad.unit);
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
