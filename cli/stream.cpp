#include "cli/stream.h"

#include "cli/run_error.h"
#include "cli/writer.h"
#include "core/conversion.h"
#include "core/hex.h"
#include "core/stream_converter.h"
#include "core/stream_pipeline.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

namespace quorvex::cli {
namespace {

// The converted bytes go to the writer's buffers, written on its thread.
class ToWriter final : public StreamSink {
public:
    explicit ToWriter(Writer& writer)
        : writer_(writer) {}
    Bytes& buffer() override { return writer_.buffer(); }
    bool send() override {
        writer_.send();
        return true;
    }

private:
    Writer& writer_;
};

// The converted bytes go to `write` as they come.
class ToFunction final : public StreamSink {
public:
    explicit ToFunction(const std::function<void(std::string_view)>& write)
        : write_(write) {}
    Bytes& buffer() override {
        converted_.clear();
        return converted_;
    }
    bool send() override {
        write_(converted_);
        return true;
    }

private:
    const std::function<void(std::string_view)>& write_;
    Bytes converted_;
};

// Each step's bytes are written, also when it fails: standard output then holds every byte
// converted before the failure, which names the input.
void run(const StreamSource& next, Output& out, Progress& progress, StreamConverter converter,
         const std::string& input) {
    Writer writer(out);
    ToWriter sink(writer);
    StreamRun r;
    r.advance = [&progress](std::uint64_t n) { progress.advance(n); };
    try {
        (void)convert_stream(converter, next, sink, r);
    } catch (const RecordError& e) {
        writer.finish();
        throw record_failure(input, e.what());
    } catch (...) {
        writer.finish();
        throw;
    }
    writer.finish();
}

// The pieces of `bytes`, fed as they are; `check` is asked before each.
StreamSource pieces_of(std::string_view bytes, std::size_t& at,
                       const std::function<void()>& check = {}) {
    return [bytes, &at, check](const char*& data) {
        if (check)
            check();
        const std::size_t n = std::min(CHUNK, bytes.size() - at);
        data = bytes.data() + at;
        at += n;
        return n;
    };
}

} // namespace

Piece convert_piece(std::string_view bytes, const Start& start, const Settings& settings,
                    const std::string& input, const std::function<void(std::string_view)>& write,
                    const std::function<void(std::uint64_t)>& advance) {
    StreamConverter converter(settings, start);
    std::size_t at = 0;
    const StreamSource next = pieces_of(bytes, at);
    ToFunction sink(write);
    StreamRun r;
    r.advance = advance;
    Piece piece;
    const auto named = [&input](auto&& stage) {
        try {
            (void)stage();
        } catch (const RecordError& e) {
            throw record_failure(input, e.what());
        }
    };
    try {
        named([&] { return feed_stream(converter, next, sink, r); });
    } catch (...) {
        piece.failure = std::current_exception();
        return piece;
    }
    try {
        named([&] { return finish_stream(converter, sink); });
    } catch (...) {
        piece.failure = std::current_exception();
        piece.at_end = true;
    }
    return piece;
}

void convert(Input& in, Output& out, const Settings& settings, Progress& progress) {
    std::string buffer(CHUNK, '\0');
    const StreamSource next = [&](const char*& data) {
        data = buffer.data();
        return in.read(buffer.data(), buffer.size());
    };
    run(next, out, progress, StreamConverter(settings), in.name());
}

void convert(const MappedInput& in, Output& out, const Settings& settings, Progress& progress) {
    std::size_t at = 0;
    const StreamSource next = pieces_of(in.bytes(), at, [&in] { in.check_unchanged(); });
    run(next, out, progress, StreamConverter(settings), in.name());
}

void dump(Input& in, Output& out, Progress& progress) {
    // Pieces of whole lines, each dumped from its offset in the input and ended by a line feed,
    // written while the next is read and dumped.
    static_assert(CHUNK % 16 == 0);
    std::string buffer(CHUNK, '\0');
    Writer writer(out);
    for (std::uint64_t base = 0;;) {
        const std::size_t n = in.read_full(buffer.data(), buffer.size());
        if (n == 0)
            break;
        Bytes& text = writer.buffer();
        text = hexdump({buffer.data(), n}, 16, base);
        text.push_back('\n');
        writer.send();
        base += n;
        progress.advance(n);
    }
    writer.finish();
}

} // namespace quorvex::cli
