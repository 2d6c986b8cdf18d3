#include "cli/stream.h"

#include "cli/run_error.h"
#include "core/conversion.h"
#include "core/hex.h"
#include "core/stream_converter.h"

#include <cstdint>
#include <string>

namespace quorvex::cli {
namespace {

// Each step's bytes are written, also when it fails: standard output then holds every byte
// converted before the failure.
void run(Input& in, Output& out, Progress& progress, StreamConverter converter) {
    std::string buffer(CHUNK, '\0');
    Bytes converted;
    const auto step = [&](auto&& action) {
        converted.clear();
        try {
            action();
        } catch (...) {
            out.write(converted);
            throw;
        }
        out.write(converted);
    };
    for (;;) {
        const std::size_t n = in.read(buffer.data(), buffer.size());
        if (n == 0)
            break;
        std::size_t done = 0;
        while (done < n)
            step([&] { done += converter.feed(buffer.data() + done, n - done, converted); });
        progress.advance(n);
    }
    for (bool finished = false; !finished;)
        step([&] { finished = converter.finish(converted); });
}

} // namespace

void convert(Input& in, Output& out, const Settings& settings, Progress& progress) {
    try {
        run(in, out, progress, StreamConverter(settings));
    } catch (const RecordError& e) {
        throw record_failure(in.name(), e.what());
    }
}

void dump(Input& in, Output& out, Progress& progress) {
    // Pieces of whole lines, each dumped from its offset in the input.
    static_assert(CHUNK % 16 == 0);
    std::string buffer(CHUNK, '\0');
    std::uint64_t base = 0;
    for (;;) {
        const std::size_t n = in.read_full(buffer.data(), buffer.size());
        if (n == 0)
            break;
        if (base > 0)
            out.write("\n");
        out.write(hexdump({buffer.data(), n}, 16, base));
        base += n;
        progress.advance(n);
    }
    if (base > 0)
        out.write("\n");
}

} // namespace quorvex::cli
