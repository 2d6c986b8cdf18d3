#pragma once

#include <QString>

#include <string_view>

// Bytes in a form that a text area shows quickly: each byte as the character of the same code
// point, but a line break for LF and CR LF, U+FFFD in place of every other control character
// (a glyph that monospace fonts have) and a line break after at most BYTE_VIEW_LINE characters.
// A text area would otherwise look up a fallback font for every control character and lay out
// megabytes without a line feed as a single line.
[[nodiscard]] QString byte_view(std::string_view bytes);

// The bytes as hex digit pairs, BYTE_VIEW_HEX_LINE to a line, which hex input reads back as the
// same bytes.
[[nodiscard]] QString hex_view(std::string_view bytes);

inline constexpr int BYTE_VIEW_LINE = 256;
inline constexpr int BYTE_VIEW_HEX_LINE = 128;
