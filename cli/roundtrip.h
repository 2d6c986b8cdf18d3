#pragma once

#include "cli/io.h"
#include "cli/progress.h"
#include "cli/settings.h"
#include "core/roundtrip.h"

namespace quorvex::cli {

// The window's round-trip test over a whole input, streamed: EBCDIC input to the target and
// back, or input in the target encoding to EBCDIC and back. Failures throw the core's
// ConversionError.
[[nodiscard]] TripVerdict roundtrip(Input& in, const Settings& settings, Progress& progress);

} // namespace quorvex::cli
