#include "cli/stream.h"

#include "cli/run_error.h"
#include "cli/writer.h"
#include "core/conversion.h"
#include "core/hex.h"
#include "core/stream_converter.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

namespace quorvex::cli {
namespace {

// Each step's bytes are written, also when it fails: standard output then holds every byte
// converted before the failure.
// `next` gives the pieces of the input and an empty one at its end.
template <typename Next>
void run(Next&& next, Output& out, Progress& progress, StreamConverter converter) {
    Writer writer(out);
    const auto step = [&](auto&& action) {
        Bytes& converted = writer.buffer();
        try {
            action(converted);
        } catch (...) {
            writer.send();
            writer.finish();
            throw;
        }
        writer.send();
    };
    for (;;) {
        const auto [data, n] = next();
        if (n == 0)
            break;
        std::size_t done = 0;
        while (done < n)
            step([&](Bytes& to) { done += converter.feed(data + done, n - done, to); });
        progress.advance(n);
    }
    for (bool finished = false; !finished;)
        step([&](Bytes& to) { finished = converter.finish(to); });
    writer.finish();
}

} // namespace

Piece convert_piece(std::string_view bytes, const Start& start, const Settings& settings,
                    const std::string& input, const std::function<void(std::string_view)>& write,
                    const std::function<void(std::uint64_t)>& advance) {
    StreamConverter converter(settings, start);
    Bytes converted;
    Piece piece;
    const auto step = [&](auto&& action) {
        converted.clear();
        try {
            action();
        } catch (const RecordError& e) {
            write(converted);
            throw record_failure(input, e.what());
        } catch (...) {
            write(converted);
            throw;
        }
        write(converted);
    };
    try {
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t n = std::min(CHUNK, bytes.size() - at);
            const char* data = bytes.data() + at;
            std::size_t done = 0;
            while (done < n)
                step([&] { done += converter.feed(data + done, n - done, converted); });
            at += n;
            advance(n);
        }
    } catch (...) {
        piece.failure = std::current_exception();
        return piece;
    }
    try {
        for (bool finished = false; !finished;)
            step([&] { finished = converter.finish(converted); });
    } catch (...) {
        piece.failure = std::current_exception();
        piece.at_end = true;
    }
    return piece;
}

void convert(Input& in, Output& out, const Settings& settings, Progress& progress) {
    std::string buffer(CHUNK, '\0');
    const auto next = [&] {
        return std::pair(buffer.data(), in.read(buffer.data(), buffer.size()));
    };
    try {
        run(next, out, progress, StreamConverter(settings));
    } catch (const RecordError& e) {
        throw record_failure(in.name(), e.what());
    }
}

void convert(const MappedInput& in, Output& out, const Settings& settings, Progress& progress) {
    const std::string_view bytes = in.bytes();
    std::size_t at = 0;
    const auto next = [&] {
        in.check_unchanged();
        const std::size_t n = std::min(CHUNK, bytes.size() - at);
        const char* data = bytes.data() + at;
        at += n;
        return std::pair(data, n);
    };
    try {
        run(next, out, progress, StreamConverter(settings));
    } catch (const RecordError& e) {
        throw record_failure(in.name(), e.what());
    }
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
