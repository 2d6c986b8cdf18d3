#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::cli {

class Input;

// Prints, for each input, whether it looks like EBCDIC text and the five most likely code pages
// with their scores and reasons, as text, JSON lines (one object an input) or CSV (one row a
// page). Returns the exit status: EXIT_IO when an input could not be read.
// With `records`, each input is a record file, of which the text of the first records is ranked.
struct RecordSample {
    std::string text; // see records::text_of_records
    bool whole = false;
};
using RecordSampler = std::function<RecordSample(Input&)>;
[[nodiscard]] int print_guesses(const std::vector<std::string>& inputs, std::string_view format,
                                const RecordSampler& records = {});

// The page that "-p auto" takes for the input `in`, opened from `input`: the first of the top
// group, said on standard error. It reads the whole of a regular file and a few MiB of a stream,
// which the reads of `in` then give again. Throws RunError (EXIT_FAILED) when the bytes are not
// EBCDIC text, no group is clearly ahead, or the start of a longer stream tells nothing.
[[nodiscard]] std::string auto_codepage(Input& in, const std::string& input);
// The same for the whole input, `bytes`.
[[nodiscard]] std::string auto_codepage(std::string_view bytes, const std::string& input);
// The same for a record file, from the text of its first records.
[[nodiscard]] std::string auto_codepage(const RecordSample& sample, const std::string& input);

} // namespace quorvex::cli
