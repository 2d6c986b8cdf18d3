#pragma once

#include "cli/io.h"
#include "cli/progress.h"
#include "cli/settings.h"

namespace quorvex::cli {

// Pieces the input is read and converted in: memory stays a few MiB for inputs of any size.
inline constexpr std::size_t CHUNK = STREAM_PIECE;

// Converts the whole input into `out` through the core's chunked transcoder, in the record layout
// of `settings`. A failure throws the core's ConversionError or a RunError; the bytes converted
// before it have been written to `out` by then.
void convert(Input& in, Output& out, const Settings& settings, Progress& progress);

// The core's hexdump of the whole input, and a line feed after its last line.
void dump(Input& in, Output& out, Progress& progress);

} // namespace quorvex::cli
