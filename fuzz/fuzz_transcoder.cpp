// The chunked transcoder fed in random pieces gives exactly the bytes and the failure message of
// the whole-buffer conversion, and what it wrote before a failure is output the input really has;
// stopped() and max_output() tell the truth on the way.
//
// Input: flags (bit 0: source to EBCDIC; bits 1-7 all set: the data repeated past 16 KiB), page
// (the 28 and one not supplied), target or source (the 3 and one not supplied), mode, a 32-bit
// seed for the piece sizes; then the data.

#include "core/transcoder.h"
#include "fuzz/fuzz_support.h"

#include <algorithm>

using namespace quorvex;
using namespace quorvex::fuzz;

namespace {

// splitmix64: a small generator, so the pieces follow from the input alone.
struct Pieces {
    std::uint64_t state;

    std::size_t next(std::size_t left) {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
        z ^= z >> 31;
        const auto r = static_cast<std::size_t>(z >> 3);
        // Mostly short pieces, to cut UTF-8 sequences and vector blocks everywhere.
        switch (z & 7) {
        case 0:
            return 0;
        case 1:
        case 2:
        case 3:
            return std::min(left, 1 + r % 4);
        case 4:
        case 5:
            return std::min(left, 5 + r % 60);
        case 6:
            return std::min(left, 65 + r % 1000);
        default:
            return left;
        }
    }
};

Outcome<Bytes> whole(bool to_ebcdic, std::string_view input, std::string_view page,
                     std::string_view other, std::string_view mode) {
    return outcome([&] {
        return to_ebcdic ? text_to_ebcdic(input, page, other, mode).bytes
                         : ebcdic_to_text(input, page, other, mode).bytes;
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    const std::uint8_t flags = in.byte();
    const bool to_ebcdic = flags & 1;
    const std::string_view page = in.pick(PAGES);
    const std::string_view other = in.pick(TARGETS);
    const std::string_view mode = in.pick(MODES);
    Pieces pieces{in.word()};

    std::string input(in.rest());
    if ((flags & 0xFE) == 0xFE && !input.empty())
        while (input.size() <= 16384 + 64)
            input += in.rest();

    const Outcome<Bytes> expected = whole(to_ebcdic, input, page, other, mode);

    Bytes out;
    std::string thrown_by;
    bool stopped_before_finish = false;
    try {
        Transcoder t = to_ebcdic ? Transcoder::source_to_ebcdic(other, page, mode)
                                 : Transcoder::ebcdic_to_target(page, other, mode);
        const std::size_t most = t.max_output(input.size());
        const bool missing_output = to_ebcdic ? page == MISSING_CODEC : other == MISSING_CODEC;
        expect_eq(t.stopped(), missing_output, "a codec not supplied stops the output at once");
        thrown_by = "feed";
        for (std::size_t at = 0; at < input.size();) {
            const std::size_t n = pieces.next(input.size() - at);
            const std::size_t before = out.size();
            const bool was_stopped = t.stopped();
            t.feed(std::string_view(input).substr(at, n), out);
            at += n;
            expect_eq(static_cast<std::size_t>(t.position()), at, "position() counts the input");
            expect(out.size() - before <= t.max_output(n), "a feed writes at most max_output()");
            expect(!was_stopped || (t.stopped() && out.size() == before),
                   "stopped output stays stopped");
        }
        expect(out.size() <= most, "the whole input writes at most max_output()");
        stopped_before_finish = t.stopped();
        thrown_by = "finish";
        t.finish(out);
    } catch (const ConversionError& e) {
        expect(!expected.value, "the transcoder fails only where the whole conversion does");
        expect_eq(Outcome<Bytes>{std::nullopt, e.what()}, expected, "failure message");
        const std::string_view decode_prefix =
            to_ebcdic ? "Source decode failed: " : "EBCDIC decode failed: ";
        if (thrown_by == "feed" && !std::string_view(e.what()).starts_with(decode_prefix))
            fail("only a decode failure comes from feed()", e.what());
        if (thrown_by == "finish" && !std::string_view(e.what()).starts_with(decode_prefix))
            expect(stopped_before_finish,
                   "an encode failure has stopped the output before finish()");
        // Before its first failure, strict output is what "ignore" gives, which drops the failure.
        if (page != MISSING_CODEC && other != MISSING_CODEC) {
            const Outcome<Bytes> ignored = whole(to_ebcdic, input, page, other, "ignore");
            expect(ignored.value && ignored.value->starts_with(out),
                   "the bytes written before a failure are converted input");
        }
        return 0;
    }
    expect(!stopped_before_finish, "finish() throws once the output has stopped");
    expect_eq(Outcome<Bytes>{out, {}}, expected, "chunked bytes");
    return 0;
}
