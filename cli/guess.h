#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvex::cli {

// Prints, for each input, whether it looks like EBCDIC text and the five most likely code pages
// with their scores and reasons, as text, JSON lines (one object an input) or CSV (one row a
// page). Returns the exit status: EXIT_IO when an input could not be read.
[[nodiscard]] int print_guesses(const std::vector<std::string>& inputs, std::string_view format);

// The page that "-p auto" takes for an input that starts with `prefix`: the first of the top
// group, said on standard error. Throws RunError (EXIT_FAILED) when the bytes are not EBCDIC
// text or no group is clearly ahead.
[[nodiscard]] std::string auto_codepage(std::string_view prefix, const std::string& input);

} // namespace quorvex::cli
