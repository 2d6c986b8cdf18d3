#pragma once

#include <QString>

#include <string_view>

// The text on one line between quotes, every character that cannot be seen written as an escape.
[[nodiscard]] QString quoted_literal(std::u32string_view text);
