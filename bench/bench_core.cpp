// Throughput of the core on large, non-repeating inputs, beside glibc iconv doing the same job.
#include "core/conversion.h"
#include "core/hex.h"
#include "core/transcoder.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <iconv.h>
#include <malloc.h>
#include <random>
#include <string>
#include <vector>

using namespace quorvex;

namespace {

constexpr std::size_t SIZE = 64u << 20;

// English-like prose with numbers, punctuation, line ends and a few accented letters, so that
// branchy code cannot learn a repeating pattern.
std::string make_text_latin1() {
    static const std::vector<std::string> words = {
        "the",    "account", "balance", "of",     "customer", "record", "payroll", "and",
        "was",    "posted",  "to",      "ledger", "file",     "on",     "batch",   "job",
        "region", "total",   "amount",  "due",    "café",     "naïve",  "Müller",  "Zürich",
        "in",     "a",       "for",     "with",   "data",     "set",    "IBM",     "EBCDIC"};
    std::mt19937 rng(1);
    std::string s;
    s.reserve(SIZE + 64);
    while (s.size() < SIZE) {
        const int k = int(rng() % 12);
        if (k == 0)
            s += std::to_string(rng() % 100000);
        else
            s += words[rng() % words.size()];
        const int p = int(rng() % 20);
        s += p == 0 ? ". " : p == 1 ? ", " : p == 2 ? "\n" : " ";
    }
    s.resize(SIZE);
    // The words are UTF-8 in this source file; keep the text in Latin-1.
    std::string latin;
    latin.reserve(SIZE);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == 0xC3 && i + 1 < s.size()) {
            latin.push_back(static_cast<char>(0xC0 | (static_cast<unsigned char>(s[++i]) & 0x3F)));
        } else if (c < 0x80) {
            latin.push_back(static_cast<char>(c));
        }
    }
    return latin;
}

std::string make_random(std::uint32_t seed) {
    std::mt19937_64 rng(seed);
    std::string s(SIZE, '\0');
    for (std::size_t i = 0; i < SIZE; i += 8) {
        const std::uint64_t v = rng();
        std::memcpy(&s[i], &v, 8);
    }
    return s;
}

struct Inputs {
    std::string ebcdic_text, ebcdic_random; // IBM 037
    std::string latin_text, latin_random;
    std::string utf8_text, utf8_random;
    Text hex_text;
    Inputs() {
        latin_text = make_text_latin1();
        latin_random = make_random(2);
        ebcdic_text = source_to_ebcdic_bytes(latin_text, "cp037", "latin-1", "strict");
        ebcdic_random = make_random(3);
        utf8_text = ebcdic_to_target_bytes(ebcdic_text, "cp037", "utf-8", "strict");
        utf8_random = ebcdic_to_target_bytes(ebcdic_random, "cp037", "utf-8", "strict");
        const std::string hex = to_hex(std::string_view(ebcdic_random).substr(0, SIZE / 3));
        hex_text.assign(hex.begin(), hex.end());
    }
};

const Inputs& inputs() {
    static const Inputs in;
    return in;
}

const std::string& pick(const benchmark::State& state, const std::string& text,
                        const std::string& random) {
    return state.range(0) == 0 ? text : random;
}

void label(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.SetLabel(state.range(0) == 0 ? "text" : "random");
}

void run_transcoder(benchmark::State& state, bool e2a, const std::string& in,
                    std::string_view other) {
    Bytes out;
    out.reserve(3 * in.size() + 64);
    for (auto _ : state) {
        out.clear();
        Transcoder t = e2a ? Transcoder::ebcdic_to_target("cp037", other, "strict")
                           : Transcoder::source_to_ebcdic(other, "cp037", "strict");
        t.feed(in, out);
        t.finish(out);
        benchmark::DoNotOptimize(out.data());
    }
    label(state, in.size());
}

void run_iconv(benchmark::State& state, const char* to, const char* from, const std::string& in) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        state.SkipWithError("iconv_open failed");
        return;
    }
    std::vector<char> out(3 * in.size() + 64);
    for (auto _ : state) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in.data());
        std::size_t src_left = in.size();
        char* dst = out.data();
        std::size_t dst_left = out.size();
        if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1)) {
            state.SkipWithError("iconv failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    iconv_close(cd);
    label(state, in.size());
}

void cp037_to_utf8(benchmark::State& s) {
    run_transcoder(s, true, pick(s, inputs().ebcdic_text, inputs().ebcdic_random), "utf-8");
}
void iconv_cp037_to_utf8(benchmark::State& s) {
    run_iconv(s, "UTF-8", "IBM037", pick(s, inputs().ebcdic_text, inputs().ebcdic_random));
}
void cp037_to_latin1(benchmark::State& s) {
    run_transcoder(s, true, pick(s, inputs().ebcdic_text, inputs().ebcdic_random), "latin-1");
}
void iconv_cp037_to_latin1(benchmark::State& s) {
    run_iconv(s, "ISO-8859-1", "IBM037", pick(s, inputs().ebcdic_text, inputs().ebcdic_random));
}
void utf8_to_cp037(benchmark::State& s) {
    run_transcoder(s, false, pick(s, inputs().utf8_text, inputs().utf8_random), "utf-8");
}
void iconv_utf8_to_cp037(benchmark::State& s) {
    run_iconv(s, "IBM037", "UTF-8", pick(s, inputs().utf8_text, inputs().utf8_random));
}
void latin1_to_cp037(benchmark::State& s) {
    run_transcoder(s, false, pick(s, inputs().latin_text, inputs().latin_random), "latin-1");
}
void iconv_latin1_to_cp037(benchmark::State& s) {
    run_iconv(s, "IBM037", "ISO-8859-1", pick(s, inputs().latin_text, inputs().latin_random));
}

void hex_text(benchmark::State& s) {
    const std::string& in = pick(s, inputs().ebcdic_text, inputs().ebcdic_random);
    for (auto _ : s)
        benchmark::DoNotOptimize(to_hex(in));
    label(s, in.size());
}
void dump(benchmark::State& s) {
    const std::string& in = pick(s, inputs().ebcdic_text, inputs().ebcdic_random);
    for (auto _ : s)
        benchmark::DoNotOptimize(hexdump(in));
    label(s, in.size());
}
void hex_parse(benchmark::State& s) {
    const Text& in = inputs().hex_text;
    for (auto _ : s)
        benchmark::DoNotOptimize(ensure_bytes_from_hex_or_text(in, true, "latin-1", "strict"));
    s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * in.size()));
    s.SetLabel("hex characters");
}

} // namespace

#define QUORVEX_BENCH(fn) BENCHMARK(fn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)
QUORVEX_BENCH(cp037_to_utf8);
QUORVEX_BENCH(iconv_cp037_to_utf8);
QUORVEX_BENCH(cp037_to_latin1);
QUORVEX_BENCH(iconv_cp037_to_latin1);
QUORVEX_BENCH(utf8_to_cp037);
QUORVEX_BENCH(iconv_utf8_to_cp037);
QUORVEX_BENCH(latin1_to_cp037);
QUORVEX_BENCH(iconv_latin1_to_cp037);
QUORVEX_BENCH(hex_text);
QUORVEX_BENCH(dump);
BENCHMARK(hex_parse)->Arg(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Keep freed buffers in the heap: fresh pages from the kernel for every 300 MiB result
    // would measure page faults, not the code.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, -1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
