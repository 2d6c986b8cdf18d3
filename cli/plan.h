#pragma once

#include "core/records/cuts.h"

#include <string>

namespace quorvex::cli {

using records::Range;
using records::Walk;

// The core's planner walks on up to `threads` of the command line's workers.
[[nodiscard]] records::Spread spread_on(unsigned threads);

// One range as a line of JSON: {"offset":0,"length":1048576,"records":1024}.
[[nodiscard]] std::string to_json(const Range& range);

} // namespace quorvex::cli
