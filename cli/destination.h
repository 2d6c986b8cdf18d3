#pragma once

#include <string>
#include <string_view>

namespace quorvex::cli {

// The file name that the window's File tab suggests for a converted copy of `input`, put in
// `folder`: the input's file name without its extension, then "_ascii.txt" (EBCDIC to a target)
// or "_ebcdic.bin". A leading dot alone is no extension: ".profile" keeps its name.
[[nodiscard]] std::string destination_in(std::string_view folder, std::string_view input,
                                         bool to_target);

} // namespace quorvex::cli
