#include "cli/plan.h"

#include "core/stream_converter.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

namespace quorvex::cli {
namespace {

// Descriptors in a row that a guessed record boundary must show: random bytes pass one check in
// about 2^17, so a run of this many is no accident, and a file that fools it is caught by the walk.
constexpr int RDW_RUN = 8;

unsigned byte_at(std::string_view data, std::uint64_t at) {
    return static_cast<unsigned char>(data[at]);
}

bool continuation(unsigned b) {
    return (b & 0xC0) == 0x80;
}

// The length a descriptor word at `at` gives, or 0 when it is none the conversion accepts.
std::size_t rdw_length(std::string_view data, std::uint64_t at) {
    if (data.size() - at < RDW_SIZE || data[at + 2] != 0 || data[at + 3] != 0)
        return 0;
    const std::size_t length = byte_at(data, at) << 8 | byte_at(data, at + 1);
    return length < RDW_SIZE ? 0 : length;
}

// Where a UTF-8 unit that could run past `at` would begin: every byte that is no continuation
// byte begins a unit, and none is longer than four bytes.
bool character_boundary(std::string_view data, std::uint64_t at) {
    if (at == 0 || at >= data.size())
        return true;
    for (std::uint64_t back = 1; back <= 3 && back <= at; ++back) {
        const unsigned b = byte_at(data, at - back);
        if (continuation(b))
            continue;
        // A lead byte: the unit it begins must end by `at` to leave nothing pending there.
        const std::uint64_t need = b >= 0xF5   ? 1
                                   : b >= 0xF0 ? 4
                                   : b >= 0xE0 ? 3
                                   : b >= 0xC2 ? 2
                                               : 1;
        if (need <= back)
            return true;
        // Shorter than it needs: it stops at the first byte out of range, which a cut would
        // instead turn into an unexpected end.
        const std::uint64_t start = at - back;
        for (std::uint64_t k = 1; k < back; ++k) {
            const unsigned c = byte_at(data, start + k);
            const unsigned lo = k == 1 && b == 0xE0 ? 0xA0 : k == 1 && b == 0xF0 ? 0x90 : 0x80;
            const unsigned hi = k == 1 && b == 0xED ? 0x9F : k == 1 && b == 0xF4 ? 0x8F : 0xBF;
            if (c < lo || c > hi)
                return true;
        }
        return false;
    }
    return true;
}

bool rdw_run_at(std::string_view data, std::uint64_t at) {
    for (int i = 0; i < RDW_RUN; ++i) {
        if (at == data.size())
            return i > 0;
        const std::size_t length = rdw_length(data, at);
        if (length == 0 || length > RDW_LONGEST || length > data.size() - at)
            return false;
        at += length;
    }
    return true;
}

// The first safe start in [from, before), or `before`.
std::uint64_t next_start(std::string_view data, std::uint64_t from, std::uint64_t before, Cut cut,
                         std::size_t record_length) {
    switch (cut) {
    case Cut::any_byte:
        return from;
    case Cut::fixed: {
        const std::uint64_t up = (from + record_length - 1) / record_length * record_length;
        return std::min(up, before);
    }
    case Cut::line: {
        const void* lf = std::memchr(data.data() + from - 1, '\n', before - from);
        return lf ? static_cast<std::uint64_t>(static_cast<const char*>(lf) - data.data()) + 1
                  : before;
    }
    case Cut::character:
    case Cut::rdw:
        for (std::uint64_t at = from; at < before; ++at)
            if (safe_start(data, at, cut, record_length))
                return at;
        return before;
    }
    return before;
}

struct Walk {
    std::uint64_t end = 0; // the first record boundary at or past the goal
    std::uint64_t records = 0;
    bool broke = false; // a descriptor the conversion refuses, or a record cut by the end
};

Walk walk(std::string_view data, std::uint64_t from, std::uint64_t goal) {
    Walk w{from, 0, false};
    while (w.end < goal) {
        const std::size_t length = rdw_length(data, w.end);
        if (length == 0 || length > data.size() - w.end) {
            w.broke = true;
            return w;
        }
        w.end += length;
        ++w.records;
    }
    return w;
}

std::vector<Range> confirm_rdw(std::string_view data, const std::vector<std::uint64_t>& starts,
                               unsigned threads) {
    const std::size_t m = starts.size();
    const auto goal = [&](std::size_t k) { return k + 1 < m ? starts[k + 1] : data.size(); };
    std::vector<Walk> walks(m);
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t k; (k = next++) < m;)
            walks[k] = walk(data, starts[k], goal(k));
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < std::min<std::size_t>(threads, m); ++t)
        pool.emplace_back(work);
    work();
    for (std::thread& t : pool)
        t.join();

    // A walk that passes a guessed start without landing on it proves the guess wrong; the walk
    // then goes on from where it stands to the next guess, as a single reader would.
    std::vector<Range> ranges;
    std::uint64_t start = 0;
    Walk w = walks[0];
    std::uint64_t records = w.records;
    std::size_t k = 1;
    for (;;) {
        while (k < m && starts[k] < w.end)
            ++k;
        if (!w.broke && k == m && w.end < data.size()) {
            w = walk(data, w.end, data.size());
            records += w.records;
        }
        if (w.broke || k == m) {
            if (w.broke || w.end != data.size())
                ranges.push_back({start, data.size() - start, std::nullopt});
            else
                ranges.push_back({start, data.size() - start, records});
            return ranges;
        }
        if (w.end == starts[k]) {
            ranges.push_back({start, starts[k] - start, records});
            start = starts[k];
            w = walks[k];
            records = w.records;
            ++k;
        } else {
            w = walk(data, w.end, starts[k]);
            records += w.records;
        }
    }
}

} // namespace

bool safe_start(std::string_view data, std::uint64_t offset, Cut cut, std::size_t record_length) {
    if (offset == 0 || offset >= data.size())
        return offset <= data.size();
    switch (cut) {
    case Cut::any_byte:
        return true;
    case Cut::character:
        return character_boundary(data, offset);
    case Cut::fixed:
        return offset % record_length == 0;
    case Cut::line:
        return data[offset - 1] == '\n';
    case Cut::rdw:
        return rdw_run_at(data, offset);
    }
    return false;
}

std::vector<Range> plan(std::string_view data, std::size_t wanted, Cut cut,
                        std::size_t record_length, unsigned threads) {
    const std::uint64_t size = data.size();
    wanted = std::max<std::size_t>(wanted, 1);
    std::vector<std::uint64_t> starts{0};
    for (std::size_t i = 1; i < wanted; ++i) {
        const std::uint64_t guess = size / wanted * i + size % wanted * i / wanted;
        const std::uint64_t before = size / wanted * (i + 1) + size % wanted * (i + 1) / wanted;
        const std::uint64_t from = std::max(guess, starts.back() + 1);
        if (from >= before)
            continue;
        const std::uint64_t at = next_start(data, from, before, cut, record_length);
        if (at < before && at < size)
            starts.push_back(at);
    }
    if (cut == Cut::rdw)
        return confirm_rdw(data, starts, threads);
    std::vector<Range> ranges;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::uint64_t end = k + 1 < starts.size() ? starts[k + 1] : size;
        Range r{starts[k], end - starts[k], std::nullopt};
        if (cut == Cut::fixed)
            r.records = (r.length + record_length - 1) / record_length;
        ranges.push_back(r);
    }
    return ranges;
}

std::optional<std::uint64_t> records_before(std::string_view data, std::uint64_t offset) {
    const Walk w = walk(data, 0, offset);
    if (w.broke || w.end != offset)
        return std::nullopt;
    return w.records;
}

std::string to_json(const Range& r) {
    std::string line =
        "{\"offset\":" + std::to_string(r.offset) + ",\"length\":" + std::to_string(r.length);
    if (r.records)
        line += ",\"records\":" + std::to_string(*r.records);
    line += '}';
    return line;
}

} // namespace quorvex::cli
