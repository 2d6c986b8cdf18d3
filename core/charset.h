#pragma once

#include "core/conversion.h"
#include "core/tables.h"

#include <string>
#include <string_view>

namespace quorvex {

// Decodes bytes with a codec name ("cp037", "ascii", "latin-1", "utf-8") under an error mode, or
// the mode's name ("strict", "replace", "ignore"). Throws ConversionError whose message is the
// reason alone.
[[nodiscard]] Text decode(std::string_view bytes, std::string_view codec, ErrorMode errors);
[[nodiscard]] Text decode(std::string_view bytes, std::string_view codec, std::string_view errors);

// Encodes text with a codec name under an error mode; throws like decode.
[[nodiscard]] Bytes encode(std::u32string_view text, std::string_view codec, ErrorMode errors);
[[nodiscard]] Bytes encode(std::u32string_view text, std::string_view codec,
                           std::string_view errors);

// The character's Unicode name ("CENT SIGN"), or an empty text for one that has none.
[[nodiscard]] std::string character_name(char32_t c);

} // namespace quorvex
