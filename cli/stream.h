#pragma once

#include "cli/io.h"
#include "cli/progress.h"
#include "cli/settings.h"
#include "core/stream_pipeline.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace quorvex::cli {

// Pieces the input is read and converted in: memory stays a few MiB for inputs of any size.
inline constexpr std::size_t CHUNK = STREAM_READ;

// Converts the whole input into `out` through the core's chunked transcoder, in the record layout
// of `settings`. A failure throws the core's ConversionError or a RunError; the bytes converted
// before it have been written to `out` by then.
void convert(Input& in, Output& out, const Settings& settings, Progress& progress);

// The same for a file mapped into memory, which saves copying it: a file whose size changes
// while it is converted fails as one read in pieces does.
void convert(const MappedInput& in, Output& out, const Settings& settings, Progress& progress);

using Start = StreamStart;

// How a piece's conversion ended: its failure, if any, and whether the end of the piece raised
// it (a held encode failure, an unexpected end, a record left incomplete) rather than the bytes
// where it occurred.
struct Piece {
    std::exception_ptr failure;
    bool at_end = false;
};

// Converts `bytes`, a piece of the input named `input` that begins at `start`, exactly as convert()
// converts them inside the whole input; the converted bytes go to `write` in order, and `advance`
// hears of each piece of input done.
[[nodiscard]] Piece convert_piece(std::string_view bytes, const Start& start,
                                  const Settings& settings, const std::string& input,
                                  const std::function<void(std::string_view)>& write,
                                  const std::function<void(std::uint64_t)>& advance);

// The core's hexdump of the whole input, and a line feed after its last line.
void dump(Input& in, Output& out, Progress& progress);

} // namespace quorvex::cli
