#include "cli/plan.h"

#include "cli/workers.h"
#include "core/records/framing.h"
#include "core/stream_converter.h"

#include <algorithm>
#include <cstring>

namespace quorvex::cli {
namespace {

// Descriptors in a row that a guessed record boundary must show: random bytes pass one check in
// about 2^17, so a run of this many is no accident, and a file that fools it is caught by the walk.
constexpr int RDW_RUN = 8;

// The longest block a guessed cut may show in the extended form of the block descriptor word.
constexpr std::uint64_t LONGEST_GUESSED_BLOCK = std::uint64_t{1} << 20;

unsigned byte_at(std::string_view data, std::uint64_t at) {
    return static_cast<unsigned char>(data[at]);
}

bool continuation(unsigned b) {
    return (b & 0xC0) == 0x80;
}

// The length a record descriptor word at `at` gives, its own four bytes included, or 0 when it
// is none the conversion accepts.
std::size_t rdw_length(std::string_view data, std::uint64_t at, records::RdwForm form) {
    if (data.size() - at < RDW_SIZE)
        return 0;
    const std::optional<std::uint64_t> n =
        records::record_descriptor_length(data.data() + at, form);
    return n ? static_cast<std::size_t>(*n) + RDW_SIZE : 0;
}

records::RdwForm rdw_form_of(Cut cut) noexcept {
    using records::Framing;
    const bool le = cut == Cut::rdw_le || cut == Cut::rdw_le_data;
    const bool end = cut == Cut::rdw_le_end || cut == Cut::rdw_le_end_data;
    records::RdwForm form = records::rdw_form(le    ? Framing::rdw_le
                                              : end ? Framing::rdw_le_end
                                                    : Framing::rdw);
    form.counts_header =
        cut != Cut::rdw_data && cut != Cut::rdw_le_data && cut != Cut::rdw_le_end_data;
    return form;
}

// The length a block descriptor word at `at` gives, its own four bytes included; 0 for none.
std::uint64_t block_length(std::string_view data, std::uint64_t at) {
    if (data.size() - at < RDW_SIZE)
        return 0;
    return records::block_descriptor_length(data.data() + at).value_or(0);
}

// A block at w.end, its words checked as the record reader checks them: the block's length, each
// segment's length and code, and spanned records' segments in order.
void step_block(std::string_view data, bool spanned, Walk& w) {
    const std::uint64_t at = w.end;
    const std::uint64_t length = block_length(data, at);
    if (length < 2 * RDW_SIZE || length > data.size() - at) {
        w.broke = true;
        return;
    }
    const std::uint64_t end = at + length;
    for (std::uint64_t p = at + RDW_SIZE; p < end;) {
        if (end - p < RDW_SIZE) {
            w.broke = true;
            return;
        }
        const std::size_t n = byte_at(data, p) << 8 | byte_at(data, p + 1);
        const unsigned code = byte_at(data, p + 2);
        const bool starts = code == 0 || code == 1;
        if (n < RDW_SIZE || n > end - p || data[p + 3] != 0 || (code != 0 && !spanned) ||
            code > 3 || starts == w.open) {
            w.broke = true;
            return;
        }
        w.records += starts;
        w.open = code == 1 || code == 3;
        p += n;
    }
    w.end = end;
}

// One record, or one block, from w.end on.
void step(std::string_view data, Cut cut, Walk& w) {
    if (cut == Cut::bdw || cut == Cut::vbs) {
        step_block(data, cut == Cut::vbs, w);
        return;
    }
    const std::size_t length = rdw_length(data, w.end, rdw_form_of(cut));
    if (length == 0 || length > data.size() - w.end) {
        w.broke = true;
        return;
    }
    w.end += length;
    ++w.records;
}

// Walks on from where `w` stands to the first boundary at or past `goal`.
void walk(std::string_view data, Cut cut, std::uint64_t goal, Walk& w) {
    while (!w.broke && w.end < goal)
        step(data, cut, w);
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

// Descriptors in a row at `at`, or fewer that end the file exactly; for blocks, whole blocks.
bool run_at(std::string_view data, std::uint64_t at, Cut cut) {
    Walk w{at};
    for (int i = 0; i < RDW_RUN; ++i) {
        if (w.end == data.size())
            return i > 0;
        // The short form of a block's word, like a record's, gives at most the longest length; the
        // extended one, as long as the largest blocks on tape. Guessed longer, a few bytes of data
        // that look like a word would have the check walk the records of a whole file.
        const bool blocks = cut == Cut::bdw || cut == Cut::vbs;
        const bool extended = blocks && (byte_at(data, w.end) & 0x80);
        if (blocks && block_length(data, w.end) > (extended ? LONGEST_GUESSED_BLOCK : RDW_LONGEST))
            return false;
        const std::uint64_t from = w.end;
        step(data, cut, w);
        if (w.broke || (!blocks && w.end - from > RDW_LONGEST))
            return false;
    }
    return true;
}

// The first safe start in [from, before), or `before`.
std::uint64_t next_start(std::string_view data, std::uint64_t from, std::uint64_t before, Cut cut,
                         std::size_t record_length) {
    switch (cut) {
    case Cut::any_byte:
        return from;
    case Cut::whole:
        return before;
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
    case Cut::rdw_le:
    case Cut::rdw_le_end:
    case Cut::rdw_data:
    case Cut::rdw_le_data:
    case Cut::rdw_le_end_data:
    case Cut::bdw:
    case Cut::vbs:
        for (std::uint64_t at = from; at < before; ++at)
            if (safe_start(data, at, cut, record_length))
                return at;
        return before;
    }
    return before;
}

std::vector<Range> confirm(std::string_view data, const std::vector<std::uint64_t>& starts, Cut cut,
                           unsigned threads) {
    const std::size_t m = starts.size();
    const auto goal = [&](std::size_t k) { return k + 1 < m ? starts[k + 1] : data.size(); };
    std::vector<Walk> walks(m);
    for_each_parallel(m, threads, [&](std::size_t k) {
        walks[k] = Walk{starts[k]};
        walk(data, cut, goal(k), walks[k]);
    });

    // A walk that passes a guessed start without landing on it between two records proves the
    // guess wrong; the walk then goes on from where it stands to the next guess, as a single
    // reader would.
    std::vector<Range> ranges;
    std::uint64_t start = 0;
    Walk w = walks[0];
    std::size_t k = 1;
    for (;;) {
        while (k < m && (starts[k] < w.end || (starts[k] == w.end && w.open)))
            ++k;
        if (!w.broke && k == m && w.end < data.size())
            walk(data, cut, data.size(), w);
        if (w.broke || k == m) {
            const bool whole = !w.broke && !w.open && w.end == data.size();
            ranges.push_back(
                {start, data.size() - start, whole ? std::optional(w.records) : std::nullopt});
            return ranges;
        }
        if (w.end == starts[k]) {
            ranges.push_back({start, starts[k] - start, w.records});
            start = starts[k];
            w = walks[k];
            ++k;
        } else {
            walk(data, cut, starts[k], w);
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
    case Cut::rdw_le:
    case Cut::rdw_le_end:
    case Cut::rdw_data:
    case Cut::rdw_le_data:
    case Cut::rdw_le_end_data:
    case Cut::bdw:
    case Cut::vbs:
        return run_at(data, offset, cut);
    case Cut::whole:
        return false;
    }
    return false;
}

bool broken_start(std::string_view data, Cut cut) {
    if (!described(cut))
        return false;
    Walk w;
    for (int i = 0; i < RDW_RUN && !w.broke && w.end < data.size(); ++i)
        step(data, cut, w);
    return w.broke;
}

std::vector<Range> plan(std::string_view data, std::size_t wanted, Cut cut,
                        std::size_t record_length, unsigned threads) {
    const std::uint64_t size = data.size();
    // The walk from the start would prove every guessed cut wrong, each found by a search.
    if (broken_start(data, cut))
        return {{0, size, std::nullopt}};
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
    if (described(cut))
        return confirm(data, starts, cut, threads);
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

Walk walk_records(std::string_view data, Cut cut, std::uint64_t from, std::uint64_t goal) {
    Walk w{from};
    walk(data, cut, goal, w);
    return w;
}

std::optional<std::uint64_t> records_before(std::string_view data, std::uint64_t offset, Cut cut,
                                            std::uint64_t from) {
    const Walk w = walk_records(data, cut, from, offset);
    if (w.broke || w.open || w.end != offset)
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
