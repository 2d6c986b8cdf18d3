#pragma once

#include "cli/io.h"
#include "cli/progress.h"
#include "cli/settings.h"

#include <cstdint>
#include <optional>

namespace quorvex::cli {

// The window's round-trip test over a whole input, streamed. EBCDIC to a target: the EBCDIC
// bytes, decoded and encoded back, against the input; the other way: the input's text, encoded
// to EBCDIC and decoded back, against itself. Failures throw the core's ConversionError, in the
// order the whole-buffer functions would meet them.
struct Trip {
    // Zero-based, where the first unit that does not come back unchanged sits: a byte offset for
    // EBCDIC input, a character offset for text. Nothing when the trip is identical.
    std::optional<std::uint64_t> first_difference;
};

[[nodiscard]] Trip roundtrip(Input& in, const Settings& settings, Progress& progress);

} // namespace quorvex::cli
