#pragma once

#include "core/conversion.h"
#include "core/stream_converter.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace quorvex {

// Where a stream's converted output goes, a buffer at a time.
class StreamSink {
public:
    StreamSink() = default;
    StreamSink(const StreamSink&) = delete;
    StreamSink& operator=(const StreamSink&) = delete;
    virtual ~StreamSink() = default;

    // The empty buffer to convert into next.
    [[nodiscard]] virtual Bytes& buffer() = 0;
    // Hands that buffer on; false stops the run.
    [[nodiscard]] virtual bool send() = 0;
};

// Points `data` at the next piece of the input and returns its size: 0 at the end. May throw;
// the failure passes through.
using StreamSource = std::function<std::size_t(const char*& data)>;

// The pieces a stream is read and converted in: memory stays a few MiB for inputs of any size.
inline constexpr std::size_t STREAM_READ = STREAM_PIECE;

// What a run needs of its front end besides the bytes.
struct StreamRun {
    const std::atomic<bool>* cancel = nullptr;  // seen before each piece
    std::function<void(std::uint64_t)> advance; // hears of each piece of input converted
};

// Feeds every piece of `source` to `converter`, its output going to `sink` in steps of at most
// STREAM_PIECE. False when a cancel or the sink stopped it. Throws the converter's
// ConversionError and RecordError and the source's failures, the sink then having had every byte
// converted before the failure.
[[nodiscard]] bool feed_stream(StreamConverter& converter, const StreamSource& source,
                               StreamSink& sink, const StreamRun& run = {});

// Ends the stream: what the converter still holds, then a record left incomplete, which throws.
[[nodiscard]] bool finish_stream(StreamConverter& converter, StreamSink& sink);

// The whole stream: feed_stream(), then finish_stream().
[[nodiscard]] bool convert_stream(StreamConverter& converter, const StreamSource& source,
                                  StreamSink& sink, const StreamRun& run = {});

} // namespace quorvex
