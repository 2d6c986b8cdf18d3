#pragma once

#include <string>
#include <string_view>

namespace quorvex {

// The path suggested for a converted copy of the file at `path` ('/' separates folders): the
// path without the file name's extension, then "_ascii.txt" (EBCDIC to a target) or
// "_ebcdic.bin". A leading dot alone is no extension: ".profile" keeps its name.
[[nodiscard]] std::string suggested_destination(std::string_view path, bool to_target);

} // namespace quorvex
