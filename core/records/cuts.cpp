#include "core/records/cuts.h"

#include <algorithm>
#include <cstring>

namespace quorvex::records {
namespace {

constexpr std::size_t WORD = 4;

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
// is none the reader accepts.
std::size_t rdw_length(std::string_view data, std::uint64_t at, RdwForm form) {
    if (data.size() - at < WORD)
        return 0;
    const std::optional<std::uint64_t> n = record_descriptor_length(data.data() + at, form);
    return n ? static_cast<std::size_t>(*n) + WORD : 0;
}

// The length a block descriptor word at `at` gives, its own four bytes included; 0 for none.
std::uint64_t block_length(std::string_view data, std::uint64_t at) {
    if (data.size() - at < WORD)
        return 0;
    return block_descriptor_length(data.data() + at).value_or(0);
}

// A block at w.end, its words checked as the record reader checks them: the block's length, each
// segment's length and code, and spanned records' segments in order.
void step_block(std::string_view data, bool spanned, Walk& w) {
    const std::uint64_t at = w.end;
    const std::uint64_t length = block_length(data, at);
    if (length < 2 * WORD || length > data.size() - at) {
        w.broke = true;
        return;
    }
    const std::uint64_t end = at + length;
    for (std::uint64_t p = at + WORD; p < end;) {
        if (end - p < WORD) {
            w.broke = true;
            return;
        }
        const SegmentWord s = segment_word(data.data() + p);
        const bool starts = s.code == 0 || s.code == 1;
        if (s.length < WORD || s.length > end - p || !s.last_zero || (s.code != 0 && !spanned) ||
            s.code > 3 || starts == w.open) {
            w.broke = true;
            return;
        }
        w.records += starts;
        w.open = s.code == 1 || s.code == 3;
        p += s.length;
    }
    w.end = end;
}

// One record, or one block, of descriptor words from w.end on.
void step(std::string_view data, const RecordFraming& f, Walk& w) {
    if (blocked(f.framing)) {
        step_block(data, f.framing == Framing::vbs, w);
        return;
    }
    const std::size_t length = rdw_length(data, w.end, rdw_form(f));
    if (length == 0 || length > data.size() - w.end) {
        w.broke = true;
        return;
    }
    w.end += length;
    ++w.records;
}

// The length of the measured record at `at`; 0 where it cannot be measured or runs past the end.
std::size_t measured_length(std::string_view data, const RecordFraming& f, const Measure& measure,
                            std::uint64_t at) {
    const std::size_t left = data.size() - at;
    const std::size_t n = measure(data.substr(at, std::min(left, f.length)));
    return n <= left ? n : 0;
}

// Walks on from where `w` stands to the first boundary at or past `goal`.
void walk(std::string_view data, const RecordFraming& f, std::uint64_t goal, Walk& w,
          const Measure& measure = {}) {
    if (!described(f.framing) && !f.measured) {
        if (w.end >= goal)
            return;
        const std::uint64_t records = (goal - w.end + f.length - 1) / f.length;
        w.records += records;
        w.end += records * f.length;
        w.broke = w.end > data.size();
        w.end = std::min<std::uint64_t>(w.end, data.size());
        return;
    }
    if (!described(f.framing)) {
        while (!w.broke && w.end < goal) {
            const std::size_t n = measure ? measured_length(data, f, measure, w.end) : 0;
            if (n == 0) {
                w.broke = true;
                return;
            }
            w.end += n;
            ++w.records;
        }
        return;
    }
    while (!w.broke && w.end < goal)
        step(data, f, w);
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
bool run_at(std::string_view data, std::uint64_t at, const RecordFraming& f) {
    Walk w{at};
    const bool blocks = blocked(f.framing);
    for (int i = 0; i < RDW_RUN; ++i) {
        if (w.end == data.size())
            return i > 0;
        // The short form of a block's word, like a record's, gives at most the longest length; the
        // extended one, as long as the largest blocks on tape. Guessed longer, a few bytes of data
        // that look like a word would have the check walk the records of a whole file.
        const bool extended = blocks && (byte_at(data, w.end) & 0x80);
        if (blocks && block_length(data, w.end) > (extended ? LONGEST_GUESSED_BLOCK : RDW_LONGEST))
            return false;
        const std::uint64_t from = w.end;
        step(data, f, w);
        if (w.broke || (!blocks && w.end - from > RDW_LONGEST))
            return false;
    }
    return true;
}

// The first safe start in [from, before), or `before`.
std::uint64_t next_start(std::string_view data, std::uint64_t from, std::uint64_t before,
                         const Cut& cut) {
    if (const TextCut* text = std::get_if<TextCut>(&cut)) {
        if (*text == TextCut::any_byte)
            return from;
        if (*text == TextCut::whole)
            return before;
        if (*text == TextCut::line) {
            const void* lf = std::memchr(data.data() + from - 1, '\n', before - from);
            return lf ? static_cast<std::uint64_t>(static_cast<const char*>(lf) - data.data()) + 1
                      : before;
        }
    } else if (const RecordFraming& f = std::get<RecordFraming>(cut); !described(f.framing)) {
        const std::uint64_t up = (from + f.length - 1) / f.length * f.length;
        return std::min(up, before);
    }
    for (std::uint64_t at = from; at < before; ++at)
        if (safe_start(data, at, cut))
            return at;
    return before;
}

std::vector<Range> confirm(std::string_view data, const std::vector<std::uint64_t>& starts,
                           const RecordFraming& f, const Spread& spread) {
    const std::size_t m = starts.size();
    const auto goal = [&](std::size_t k) { return k + 1 < m ? starts[k + 1] : data.size(); };
    std::vector<Walk> walks(m);
    const auto each = [&](std::size_t k) {
        walks[k] = Walk{starts[k]};
        walk(data, f, goal(k), walks[k]);
    };
    if (spread)
        spread(m, each);
    else
        for (std::size_t k = 0; k < m; ++k)
            each(k);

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
            walk(data, f, data.size(), w);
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
            walk(data, f, starts[k], w);
        }
    }
}

// Cuts at the first record boundary past each of the `wanted` equal places, measuring every
// record on the way: a length that DEPENDING ON varies is known only from the records before.
std::vector<Range> measured_plan(std::string_view data, const RecordFraming& f,
                                 const Measure& measure, std::size_t wanted) {
    const std::uint64_t size = data.size();
    std::vector<Range> ranges;
    std::uint64_t start = 0, at = 0, records = 0;
    std::size_t i = 1;
    const auto place = [&](std::size_t k) {
        return size / wanted * k + size % wanted * k / wanted;
    };
    while (at < size) {
        if (i < wanted && at >= place(i) && at > start) {
            ranges.push_back({start, at - start, records});
            start = at;
            records = 0;
            while (i < wanted && place(i) <= at)
                ++i;
        }
        const std::size_t n = measure ? measured_length(data, f, measure, at) : 0;
        if (n == 0) {
            ranges.push_back({start, size - start, std::nullopt});
            return ranges;
        }
        at += n;
        ++records;
    }
    ranges.push_back({start, size - start, records});
    return ranges;
}

} // namespace

bool safe_start(std::string_view data, std::uint64_t offset, const Cut& cut) {
    if (const RecordFraming* f = std::get_if<RecordFraming>(&cut); f && f->measured)
        return offset <= data.size();
    if (offset == 0 || offset >= data.size())
        return offset <= data.size();
    if (const TextCut* text = std::get_if<TextCut>(&cut)) {
        switch (*text) {
        case TextCut::any_byte:
            return true;
        case TextCut::character:
            return character_boundary(data, offset);
        case TextCut::line:
            return data[offset - 1] == '\n';
        case TextCut::whole:
            return false;
        }
        return false;
    }
    const RecordFraming& f = std::get<RecordFraming>(cut);
    if (!described(f.framing))
        return offset % f.length == 0;
    return run_at(data, offset, f);
}

bool broken_start(std::string_view data, const Cut& cut) {
    if (!described(cut))
        return false;
    const RecordFraming& f = std::get<RecordFraming>(cut);
    Walk w;
    for (int i = 0; i < RDW_RUN && !w.broke && w.end < data.size(); ++i)
        step(data, f, w);
    return w.broke;
}

std::vector<Range> plan(std::string_view data, std::size_t wanted, const Cut& cut,
                        const Spread& spread, const Measure& measure) {
    const std::uint64_t size = data.size();
    wanted = std::max<std::size_t>(wanted, 1);
    const RecordFraming* records = std::get_if<RecordFraming>(&cut);
    if (records && records->measured)
        return measured_plan(data, *records, measure, wanted);
    // The walk from the start would prove every guessed cut wrong, each found by a search.
    if (broken_start(data, cut))
        return {{0, size, std::nullopt}};
    std::vector<std::uint64_t> starts{0};
    for (std::size_t i = 1; i < wanted; ++i) {
        const std::uint64_t guess = size / wanted * i + size % wanted * i / wanted;
        const std::uint64_t before = size / wanted * (i + 1) + size % wanted * (i + 1) / wanted;
        const std::uint64_t from = std::max(guess, starts.back() + 1);
        if (from >= before)
            continue;
        const std::uint64_t at = next_start(data, from, before, cut);
        if (at < before && at < size)
            starts.push_back(at);
    }
    if (described(cut))
        return confirm(data, starts, *records, spread);
    std::vector<Range> ranges;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::uint64_t end = k + 1 < starts.size() ? starts[k + 1] : size;
        Range r{starts[k], end - starts[k], std::nullopt};
        if (records)
            r.records = (r.length + records->length - 1) / records->length;
        ranges.push_back(r);
    }
    return ranges;
}

Walk walk_records(std::string_view data, const RecordFraming& framing, std::uint64_t from,
                  std::uint64_t goal, const Measure& measure) {
    Walk w{from};
    walk(data, framing, goal, w, measure);
    return w;
}

std::optional<std::uint64_t> records_before(std::string_view data, std::uint64_t offset,
                                            const RecordFraming& framing, std::uint64_t from) {
    const Walk w = walk_records(data, framing, from, offset);
    if (w.broke || w.open || w.end != offset)
        return std::nullopt;
    return w.records;
}

} // namespace quorvex::records
