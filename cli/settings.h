#pragma once

#include "core/stream_converter.h"

namespace quorvex::cli {

// What one run does to each input.
using Settings = StreamSettings;

} // namespace quorvex::cli
