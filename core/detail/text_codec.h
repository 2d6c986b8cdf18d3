#pragma once

#include "core/conversion.h"
#include "core/detail/codec.h"
#include "core/detail/failure.h"
#include "core/detail/utf8.h"

#include <optional>

namespace quorvex::detail {

// Whole-buffer decode and encode under a mode; the first failure under "strict" comes back as a
// value and `out` is then unspecified.
[[nodiscard]] std::optional<Failure> decode_into(std::string_view bytes, const Codec& codec,
                                                 Mode mode, Text& out);
[[nodiscard]] std::optional<Failure> encode_into(std::u32string_view text, const Codec& codec,
                                                 Mode mode, Bytes& out);

// One step of a conversion by codec name: its failure, an unsupported codec included, is thrown
// with the step's prefix (empty for the reason alone).
[[nodiscard]] Text decode_step(std::string_view bytes, std::string_view codec_name, Mode mode,
                               std::string_view prefix);
[[nodiscard]] Bytes encode_step(std::u32string_view text, std::string_view codec_name, Mode mode,
                                std::string_view prefix);

} // namespace quorvex::detail
