#include "core/charset.h"

#include "core/detail/text_codec.h"

namespace quorvex {

Text decode(std::string_view bytes, std::string_view codec, ErrorMode errors) {
    return detail::decode_step(bytes, codec, errors, {});
}

Bytes encode(std::u32string_view text, std::string_view codec, ErrorMode errors) {
    return detail::encode_step(text, codec, errors, {});
}

Text decode(std::string_view bytes, std::string_view codec, std::string_view errors) {
    return detail::decode_step(bytes, codec, detail::require_mode(errors), {});
}

Bytes encode(std::u32string_view text, std::string_view codec, std::string_view errors) {
    return detail::encode_step(text, codec, detail::require_mode(errors), {});
}

} // namespace quorvex
