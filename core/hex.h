#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvex {

// Lowercase hex digits of the bytes, cut into pieces of `group` digits joined by `sep`.
[[nodiscard]] std::string to_hex(std::string_view bytes, int group = 2, std::string_view sep = " ");

// Offset, uppercase hex field and printable characters, `width` bytes a line, lines joined by LF.
// The first line's offset is `start`, so that pieces of one input read like its whole dump.
[[nodiscard]] std::string hexdump(std::string_view bytes, int width = 16, std::uint64_t start = 0);

} // namespace quorvex
