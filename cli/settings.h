#pragma once

#include <cstddef>
#include <string>

namespace quorvex::cli {

// What one run does to each input; the names are those of the core's tables.
struct Settings {
    bool to_target = true; // e2a: EBCDIC to the target; a2e: the target's encoding to EBCDIC
    std::string codepage = "cp037";
    std::string target = "ascii";
    std::string errors = "strict";
    bool swap_lf_nl = false;
    std::size_t record_length = 0; // fixed-length records when not 0
    bool rdw = false;
};

} // namespace quorvex::cli
