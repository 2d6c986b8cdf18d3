#pragma once

#include "core/tables.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvex {

using Bytes = std::string;
using Text = std::u32string;

struct Conversion {
    Text text;
    Bytes bytes;
};

// The one failure the core raises; what() is the one-line message shown to the user.
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Each function takes the error mode as an ErrorMode, or as its name in ERROR_MODES; a name that
// is none of them fails as the conversion's first step.

// Decodes EBCDIC bytes, then encodes that text to the target encoding.
[[nodiscard]] Conversion ebcdic_to_text(std::string_view ebcdic_bytes,
                                        std::string_view ebcdic_codec,
                                        std::string_view target_encoding, ErrorMode errors);
[[nodiscard]] Conversion ebcdic_to_text(std::string_view ebcdic_bytes,
                                        std::string_view ebcdic_codec,
                                        std::string_view target_encoding, std::string_view errors);

// Encodes text to an EBCDIC page.
[[nodiscard]] Conversion text_to_ebcdic(std::u32string_view text, std::string_view ebcdic_codec,
                                        std::string_view source_encoding, ErrorMode errors);
[[nodiscard]] Conversion text_to_ebcdic(std::u32string_view text, std::string_view ebcdic_codec,
                                        std::string_view source_encoding, std::string_view errors);

// Decodes bytes with source_encoding first, then encodes the text to an EBCDIC page.
[[nodiscard]] Conversion text_to_ebcdic(std::string_view bytes, std::string_view ebcdic_codec,
                                        std::string_view source_encoding, ErrorMode errors);
[[nodiscard]] Conversion text_to_ebcdic(std::string_view bytes, std::string_view ebcdic_codec,
                                        std::string_view source_encoding, std::string_view errors);

// What the user typed, read as hex digits or encoded as text, to bytes. Hex digits take no mode.
[[nodiscard]] Bytes ensure_bytes_from_hex_or_text(std::u32string_view text, bool hex_mode,
                                                  std::string_view input_encoding,
                                                  ErrorMode errors);
[[nodiscard]] Bytes ensure_bytes_from_hex_or_text(std::u32string_view text, bool hex_mode,
                                                  std::string_view input_encoding,
                                                  std::string_view errors);

// Whether typed text reads as hex bytes: at least two of them by the hex input's rules, and a
// "0x" or both decimal digits and the letters a to f, so that words and numbers do not.
[[nodiscard]] bool looks_like_hex(std::u32string_view text);

// The target bytes of ebcdic_to_text, without building the intermediate text.
[[nodiscard]] Bytes ebcdic_to_target_bytes(std::string_view ebcdic_bytes,
                                           std::string_view ebcdic_codec,
                                           std::string_view target_encoding, ErrorMode errors);
[[nodiscard]] Bytes ebcdic_to_target_bytes(std::string_view ebcdic_bytes,
                                           std::string_view ebcdic_codec,
                                           std::string_view target_encoding,
                                           std::string_view errors);

// The EBCDIC bytes of text_to_ebcdic over bytes, without building the intermediate text.
[[nodiscard]] Bytes source_to_ebcdic_bytes(std::string_view bytes, std::string_view ebcdic_codec,
                                           std::string_view source_encoding, ErrorMode errors);
[[nodiscard]] Bytes source_to_ebcdic_bytes(std::string_view bytes, std::string_view ebcdic_codec,
                                           std::string_view source_encoding,
                                           std::string_view errors);

} // namespace quorvex
