#include "core/charset.h"

#include "core/detail/text_codec.h"
#include "core/detail/utf8.h"

namespace quorvex {
namespace detail {

Failure encode_failure(const SingleByteCodec& codec, char32_t cp, std::uint64_t position) {
    return Failure{codec.encode_failure, codec.name, position, static_cast<std::uint32_t>(cp)};
}

Failure utf8_failure(Utf8Status status, const std::uint8_t* unit, int length,
                     std::uint64_t position) {
    Failure f{status == Utf8Status::invalid_start          ? FailureKind::invalid_start
              : status == Utf8Status::invalid_continuation ? FailureKind::invalid_continuation
                                                           : FailureKind::unexpected_end,
              "utf-8", position, unit[0]};
    f.unit_len = static_cast<std::uint8_t>(length);
    for (int i = 0; i < length && i < 4; ++i)
        f.bytes[i] = unit[i];
    return f;
}

std::optional<Failure> decode_into(std::string_view bytes, const Codec& codec, Mode mode,
                                   Text& out) {
    out.clear();
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto* end = p + bytes.size();
    if (const SingleByteCodec* sbcs = codec.sbcs) {
        for (const auto* q = p; q != end; ++q) {
            const char32_t cp = sbcs->decode[*q];
            if (cp != NO_CHAR)
                out.push_back(cp);
            else if (mode == Mode::strict)
                return Failure{sbcs->decode_failure, sbcs->name, static_cast<std::uint64_t>(q - p),
                               *q};
            else if (mode == Mode::replace)
                out.push_back(REPLACEMENT);
        }
        return std::nullopt;
    }
    for (const auto* q = p; q != end;) {
        const Utf8Step step = utf8_step(q, end);
        if (step.status == Utf8Status::ok)
            out.push_back(step.cp);
        else if (mode == Mode::strict)
            return utf8_failure(step.status, q, step.length, static_cast<std::uint64_t>(q - p));
        else if (mode == Mode::replace)
            out.push_back(REPLACEMENT);
        q += step.length;
    }
    return std::nullopt;
}

std::optional<Failure> encode_into(std::u32string_view text, const Codec& codec, Mode mode,
                                   Bytes& out) {
    out.clear();
    if (const SingleByteCodec* sbcs = codec.sbcs) {
        out.resize(text.size());
        std::size_t n = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const int b = sbcs->encode_one(text[i]);
            if (b >= 0)
                out[n++] = static_cast<char>(b);
            else if (mode == Mode::strict)
                return encode_failure(*sbcs, text[i], i);
            else if (mode == Mode::replace)
                out[n++] = static_cast<char>(sbcs->question);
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
        else if (mode == Mode::strict)
            return Failure{is_surrogate(cp) ? FailureKind::lone_surrogate
                                            : FailureKind::not_a_code_point,
                           "utf-8", i, static_cast<std::uint32_t>(cp)};
        else if (mode == Mode::replace)
            out.push_back('?');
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

} // namespace detail

Text decode(std::string_view bytes, std::string_view codec, std::string_view errors) {
    return detail::decode_step(bytes, codec, detail::require_mode(errors), {});
}

Bytes encode(std::u32string_view text, std::string_view codec, std::string_view errors) {
    return detail::encode_step(text, codec, detail::require_mode(errors), {});
}

bool is_supported(std::string_view codec) {
    return detail::find_codec(codec).has_value();
}

} // namespace quorvex
