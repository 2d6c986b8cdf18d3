#include "core/records/cuts.h"

#include <QTest>

#include <atomic>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

using namespace quorvex::records;

Q_DECLARE_METATYPE(quorvex::records::Cut)

namespace {

const Cut ANY_BYTE{TextCut::any_byte};
const Cut CHARACTER{TextCut::character};
const Cut LINE{TextCut::line};

Cut framed(Framing framing, std::size_t length = 0, bool data_length = false) {
    return RecordFraming{framing, length, false, data_length};
}

bool is(const Cut& cut, Framing framing) {
    const RecordFraming* f = std::get_if<RecordFraming>(&cut);
    return f && f->framing == framing;
}

// The walks on `n` threads of their own.
Spread threads(unsigned n) {
    return [n](std::size_t count, const std::function<void(std::size_t)>& each) {
        std::atomic<std::size_t> next{0};
        std::vector<std::thread> workers;
        for (unsigned w = 0; w < n; ++w)
            workers.emplace_back([&] {
                for (std::size_t k; (k = next++) < count;)
                    each(k);
            });
        for (std::thread& t : workers)
            t.join();
    };
}

std::string random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string b(size, '\0');
    for (char& c : b)
        c = static_cast<char>(rng());
    return b;
}

std::string rdw(std::size_t data_length) {
    const std::size_t n = data_length + 4;
    return {static_cast<char>(n >> 8), static_cast<char>(n & 0xFF), '\0', '\0'};
}

// Records of random lengths up to `longest` bytes of data, filled with `fill` or random bytes.
std::string variable_records(std::size_t count, std::size_t longest, unsigned seed) {
    std::mt19937 rng(seed);
    std::string file;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t n = rng() % (longest + 1);
        file += rdw(n) + random_bytes(n, seed + static_cast<unsigned>(i));
    }
    return file;
}

std::set<std::uint64_t> record_starts(const std::string& file) {
    std::set<std::uint64_t> starts;
    for (std::uint64_t at = 0; at + 4 <= file.size();) {
        starts.insert(at);
        const std::size_t n =
            static_cast<unsigned char>(file[at]) << 8 | static_cast<unsigned char>(file[at + 1]);
        if (n < 4 || file[at + 2] != 0 || file[at + 3] != 0)
            break;
        at += n;
    }
    return starts;
}

std::string word(std::size_t length, char code = 0) {
    return {static_cast<char>(length >> 8), static_cast<char>(length & 0xFF), code, '\0'};
}

// Blocks of records (VB) or of segments (VBS) and the places between two of them where a
// record begins, with the records before each.
struct Blocked {
    std::string file;
    std::map<std::uint64_t, std::uint64_t> cuts;
    std::uint64_t records = 0;
};

// Records of up to `longest` bytes of random bytes, spanned ones cut into segments of up to 50
// bytes, in blocks of up to 400 bytes (every third in the extended form); or records of `fill`, in
// segments and blocks that hold more of it.
Blocked blocked(std::size_t count, std::size_t longest, bool spanned, unsigned seed,
                const std::string& fill = {}) {
    std::mt19937 rng(seed);
    Blocked b;
    std::string block;
    bool starts = false;
    int blocks = 0;
    const auto flush = [&] {
        if (block.empty())
            return;
        if (starts)
            b.cuts[b.file.size()] = b.records;
        const std::size_t n = block.size() + 4;
        if (++blocks % 3 == 0)
            b.file += std::string{static_cast<char>(0x80), static_cast<char>(n >> 16),
                                  static_cast<char>(n >> 8), static_cast<char>(n)};
        else
            b.file += word(n);
        b.file += block;
        block.clear();
    };
    std::uint64_t done = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t n = rng() % (longest + 1);
        const std::string data =
            fill.empty() ? random_bytes(n, seed + static_cast<unsigned>(i)) : fill.substr(0, n);
        const std::size_t piece = !spanned ? data.size() + 1 : fill.empty() ? 50 : 1200;
        const std::size_t most = fill.empty() ? 400 : 2500;
        for (std::size_t at = 0; at == 0 || at < data.size(); at += piece) {
            const std::string part = data.substr(at, piece);
            const bool first = at == 0, last = at + piece >= data.size();
            const char code = first && last ? 0 : first ? 1 : last ? 2 : 3;
            if (block.size() + part.size() + 4 > most) {
                flush();
                starts = first;
                b.records = done;
            }
            if (block.empty()) {
                starts = first;
                b.records = done;
            }
            block += word(part.size() + 4, code) + part;
        }
        ++done;
    }
    flush();
    b.records = done;
    return b;
}

// The ranges follow each other from 0 to the end.
void check_cover(const std::vector<Range>& ranges, std::size_t size) {
    QVERIFY(!ranges.empty());
    std::uint64_t at = 0;
    for (const Range& r : ranges) {
        QCOMPARE(r.offset, at);
        QVERIFY(r.length > 0 || size == 0);
        at += r.length;
    }
    QCOMPARE(at, size);
}

} // namespace

class TestCuts : public QObject {
    Q_OBJECT

private slots:
    // Each range starts where the layout allows a cut, and the ranges cover the input.
    void cuts_data() {
        QTest::addColumn<Cut>("cut");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("record_length");
        QTest::addColumn<int>("ranges");
        QTest::addColumn<QByteArray>("after"); // the bytes a cut may follow, when not any
        QTest::newRow("any byte") << ANY_BYTE << QByteArray::fromStdString(random_bytes(1001, 1))
                                  << 0 << 7 << QByteArray();
        QTest::newRow("three-byte characters")
            << CHARACTER << QByteArray("\xE6\x97\xA5").repeated(400) << 0 << 9
            << QByteArray("\xA5");
        QTest::newRow("two-byte characters")
            << CHARACTER << QByteArray("\xC2\xA2").repeated(600) << 0 << 9 << QByteArray("\xA2");
        // Characters next to the first or last that E0, ED, F0 and F4 begin, each ending in a byte
        // of its own.
        QTest::newRow("characters at the edges of their lead bytes")
            << CHARACTER
            << QByteArray("\xE0\xA0\x81\xED\x9F\xBD\xF0\x90\x80\x82\xF4\x8F\xBF\xBE").repeated(100)
            << 0 << 9 << QByteArray("\x81\xBD\x82\xBE");
        QTest::newRow("four-byte characters")
            << CHARACTER << QByteArray("\xF0\x9F\x98\x80").repeated(300) << 0 << 9
            << QByteArray("\x80");
        // A lead byte that a plain ASCII byte follows is cut from it by no boundary: apart, it
        // would end in an unexpected end instead of failing at the next byte.
        QTest::newRow("cut lead bytes before ASCII") << CHARACTER
                                                     << QByteArray("\xE2\x82"
                                                                   "A\xF0\x9F"
                                                                   "B")
                                                            .repeated(300)
                                                     << 0 << 11 << QByteArray("AB");
        QTest::newRow("random bytes as UTF-8")
            << CHARACTER << QByteArray::fromStdString(random_bytes(5000, 2)) << 0 << 13
            << QByteArray();
        QTest::newRow("fixed records")
            << framed(Framing::fixed, 80) << QByteArray::fromStdString(random_bytes(80 * 97, 3))
            << 80 << 6 << QByteArray();
        QTest::newRow("fixed records, a short one last")
            << framed(Framing::fixed, 80) << QByteArray::fromStdString(random_bytes(80 * 50 + 7, 4))
            << 80 << 4 << QByteArray();
        QTest::newRow("lines") << LINE
                               << QByteArray("a line\nanother, longer line\n\n").repeated(90) << 0
                               << 8 << QByteArray("\n");
        QTest::newRow("descriptor words")
            << framed(Framing::rdw) << QByteArray::fromStdString(variable_records(3000, 300, 5))
            << 0 << 8 << QByteArray();
    }
    void cuts() {
        QFETCH(Cut, cut);
        QFETCH(QByteArray, input);
        QFETCH(int, record_length);
        QFETCH(int, ranges);
        QFETCH(QByteArray, after);
        const std::string data = input.toStdString();
        const auto length = static_cast<std::size_t>(record_length);
        const std::vector<Range> plan_ =
            plan(data, static_cast<std::size_t>(ranges), cut, threads(4));
        check_cover(plan_, data.size());
        QVERIFY(plan_.size() >= static_cast<std::size_t>(ranges) / 2);
        const std::set<std::uint64_t> records = record_starts(data);
        std::uint64_t counted = 0;
        for (const Range& r : plan_) {
            counted += r.records.value_or(0);
            QVERIFY2(safe_start(data, r.offset, cut), qPrintable(QString::number(r.offset)));
            if (!after.isEmpty() && r.offset > 0)
                QVERIFY2(after.contains(data[r.offset - 1]), qPrintable(QString::number(r.offset)));
            if (is(cut, Framing::fixed))
                QCOMPARE(r.offset % length, std::uint64_t{0});
            if (is(cut, Framing::rdw))
                QVERIFY(records.count(r.offset));
        }
        // Where the bytes a cut may follow are known, every place is checked, not only the planned.
        if (!after.isEmpty())
            for (std::uint64_t at = 1; at < data.size(); ++at)
                QVERIFY2(safe_start(data, at, cut) == after.contains(data[at - 1]),
                         qPrintable(QString::number(at)));
        // A short last record counts as one.
        if (is(cut, Framing::fixed))
            QCOMPARE(counted, (data.size() + length - 1) / length);
    }

    // Descriptor words found at a guessed place are kept only where a walk from the start lands;
    // records are counted on the way.
    void descriptor_walks_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("ranges");
        const std::string records = variable_records(2000, 200, 6);
        QTest::newRow("true records") << QByteArray::fromStdString(records) << 6;
        // One long record whose data looks like a run of short records: a guess inside it
        // passes the check, and the walk from the record before proves it wrong.
        std::string fake;
        for (int i = 0; i < 400; ++i)
            fake += rdw(6) + "abcdef";
        std::string decoy = rdw(fake.size()) + fake;
        QTest::newRow("a record that holds descriptor words")
            << QByteArray::fromStdString(decoy + decoy + decoy + decoy + decoy) << 8;
        // Beyond a malformed word nothing converts, so nothing after it is cut.
        std::string broken = variable_records(500, 100, 7);
        broken += std::string("\x00\x02\x00\x00", 4) + variable_records(1500, 100, 8);
        QTest::newRow("a malformed word") << QByteArray::fromStdString(broken) << 8;
        QTest::newRow("records longer than a range")
            << QByteArray::fromStdString(rdw(5000) + random_bytes(5000, 9) + rdw(10) +
                                         random_bytes(10, 10))
            << 8;
    }
    void descriptor_walks() {
        QFETCH(QByteArray, input);
        QFETCH(int, ranges);
        const std::string data = input.toStdString();
        const std::vector<Range> plan_ =
            plan(data, static_cast<std::size_t>(ranges), framed(Framing::rdw), threads(3));
        check_cover(plan_, data.size());
        const std::set<std::uint64_t> starts = record_starts(data);
        const bool whole = *starts.rbegin() + 4 <= data.size() &&
                           record_starts(data.substr(*starts.rbegin())).size() == 1;
        std::uint64_t counted = 0;
        for (const Range& r : plan_) {
            QVERIFY2(starts.count(r.offset), qPrintable(QString::number(r.offset)));
            if (r.records)
                counted += *r.records;
        }
        if (whole && plan_.back().records)
            QCOMPARE(counted, static_cast<std::uint64_t>(starts.size()));
    }

    // Blocks are cut only between two blocks, spanned records only where a block begins with a
    // record, and each range knows how many records come before it; records whose data holds
    // valid-looking blocks or words mislead the check at a guessed place, not the walk.
    void block_cuts_data() {
        QTest::addColumn<bool>("spanned");
        QTest::addColumn<int>("longest");
        QTest::addColumn<QByteArray>("fill");
        QTest::addColumn<int>("least"); // ranges the plan of 8 must find
        QTest::newRow("vb") << false << 300 << QByteArray() << 8;
        QTest::newRow("vbs") << true << 300 << QByteArray() << 8;
        QTest::newRow("vbs, records of many segments") << true << 2000 << QByteArray() << 4;
        const std::string fake = word(16) + word(12) + std::string(8, '\x40');
        std::string decoys;
        while (decoys.size() < 3000)
            decoys += fake;
        QTest::newRow("vb of records that hold blocks")
            << false << 380 << QByteArray::fromStdString(decoys) << 1;
        QTest::newRow("vbs of records that hold blocks")
            << true << 2000 << QByteArray::fromStdString(decoys) << 1;
    }
    void block_cuts() {
        QFETCH(bool, spanned);
        QFETCH(int, longest);
        QFETCH(QByteArray, fill);
        QFETCH(int, least);
        const Blocked b =
            blocked(3000, static_cast<std::size_t>(longest), spanned, 12, fill.toStdString());
        const RecordFraming cut{spanned ? Framing::vbs : Framing::bdw};
        const std::vector<Range> ranges = plan(b.file, 8, cut, threads(4));
        check_cover(ranges, b.file.size());
        QVERIFY(ranges.size() >= static_cast<std::size_t>(least));
        std::uint64_t before = 0;
        for (const Range& r : ranges) {
            const auto at = b.cuts.find(r.offset);
            QVERIFY2(at != b.cuts.end(), qPrintable(QString::number(r.offset)));
            QCOMPARE(at->second, before);
            QVERIFY(r.records.has_value());
            before += *r.records;
        }
        QCOMPARE(before, b.records);
        // Every true cut passes the check; inside a record holding blocks, places do too, and only
        // the walk tells them apart.
        for (const auto& [at, records] : b.cuts) {
            QVERIFY(safe_start(b.file, at, cut));
            QCOMPARE(records_before(b.file, at, cut), std::optional(records));
        }
        // No records are counted before a block that continues a record.
        int inside_records = 0;
        for (std::uint64_t at = 0; at < b.file.size() && inside_records < 10;) {
            if (at > 0 && !b.cuts.count(at)) {
                QCOMPARE(records_before(b.file, at, cut), std::nullopt);
                ++inside_records;
            }
            const auto byte = [&](std::uint64_t i) {
                return std::uint64_t{static_cast<unsigned char>(b.file[at + i])};
            };
            at += byte(0) & 0x80 ? (byte(0) & 0x7F) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3)
                                 : byte(0) << 8 | byte(1);
        }
        QVERIFY(!spanned || inside_records > 0);
        if (!fill.isEmpty()) {
            const std::uint64_t inside = std::next(b.cuts.begin(), 5)->first + 8 + 4 * 16;
            QVERIFY(safe_start(b.file, inside, cut));
            QCOMPARE(records_before(b.file, inside, cut), std::nullopt);
        }
    }

    // A block whose words do not add up to its length, a segment out of order, and a spanned
    // record cut by a block boundary are no places to cut at.
    void broken_blocks_data() {
        QTest::addColumn<Cut>("cut");
        QTest::addColumn<QByteArray>("block");
        const auto bytes = [](const std::string& s) { return QByteArray::fromStdString(s); };
        QTest::newRow("vb, records short of the block")
            << framed(Framing::bdw) << bytes(word(20) + word(12) + std::string(8, 'x'));
        QTest::newRow("vb, a record past the block")
            << framed(Framing::bdw) << bytes(word(16) + word(14) + std::string(10, 'x'));
        QTest::newRow("vb, a segment code")
            << framed(Framing::bdw) << bytes(word(16) + word(12, 1) + std::string(8, 'x'));
        QTest::newRow("vbs, a block that continues a record")
            << framed(Framing::vbs) << bytes(word(16) + word(12, 2) + std::string(8, 'x'));
        QTest::newRow("vbs, a record begun twice")
            << framed(Framing::vbs)
            << bytes(word(24) + word(10, 1) + "xxxxxx" + word(10, 1) + "xxxxxx");
        QTest::newRow("vbs, an empty block") << framed(Framing::vbs) << bytes(word(4));
        // Read as 3 bytes long, the word would end where a good one begins.
        QTest::newRow("vbs, a segment word whose length is less than 4")
            << framed(Framing::vbs)
            << bytes(word(19) + std::string("\x00\x03\x00", 3) + word(12) + "xxxxxxxx");
        QTest::newRow("vbs, a record left open")
            << framed(Framing::vbs) << bytes(word(16) + word(12, 1) + "xxxxxxxx");
        QTest::newRow("vbs, a segment code past 3 after a first")
            << framed(Framing::vbs)
            << bytes(word(24) + word(10, 1) + "xxxxxx" + word(10, 4) + "xxxxxx");
        QTest::newRow("vbs, a segment word's last byte set")
            << framed(Framing::vbs)
            << bytes(word(16) + std::string("\x00\x0c\x00\x01", 4) + "xxxxxxxx");
        QTest::newRow("vbs, a short block word's third byte set")
            << framed(Framing::vbs)
            << bytes(std::string("\x00\x10\x01\x00", 4) + word(12) + "xxxxxxxx");
        QTest::newRow("vb, a short block word's third byte set")
            << framed(Framing::bdw)
            << bytes(std::string("\x00\x0d\x01\x00", 4) + word(9) + "xxxxx");
        QTest::newRow("vb, a short block word's last byte set")
            << framed(Framing::bdw)
            << bytes(std::string("\x00\x10\x00\x01", 4) + word(12) + "xxxxxxxx");
    }
    void broken_blocks() {
        QFETCH(Cut, cut);
        QFETCH(QByteArray, block);
        const std::string good = word(16) + word(12) + std::string(8, 'y');
        std::string file = good;
        for (int i = 0; i < 10; ++i)
            file += good;
        const std::string broken = file + block.toStdString() + file;
        QVERIFY(safe_start(file, good.size(), cut));
        QVERIFY(!safe_start(broken, file.size(), cut));
        QCOMPARE(records_before(broken, broken.size(), std::get<RecordFraming>(cut)), std::nullopt);
        const std::vector<Range> ranges = plan(broken, 8, cut, threads(2));
        check_cover(ranges, broken.size());
        for (const Range& r : ranges)
            QVERIFY(r.offset <= file.size());
        QVERIFY(!ranges.back().records);
        // The reader refuses what the planner refuses, and reads the rest.
        const auto read = [cut](const std::string& bytes) {
            std::size_t at = 0;
            quorvex::records::RecordReader reader(
                [&](char* out, std::size_t n) {
                    n = std::min(n, bytes.size() - at);
                    bytes.copy(out, n, at);
                    at += n;
                    return n;
                },
                std::get<RecordFraming>(cut));
            quorvex::records::RawRecord r;
            while (reader.next(r)) {
            }
        };
        read(file);
        QVERIFY_THROWS_EXCEPTION(quorvex::records::FramingError, read(broken));
        // Last in the file, the block still counts no records.
        const std::string at_end = file + block.toStdString();
        QVERIFY(!plan(at_end, 1, cut).back().records);
        QVERIFY_THROWS_EXCEPTION(quorvex::records::FramingError, read(at_end));
    }

    // Record words in every form are cut and counted like big-endian ones that count themselves.
    void descriptor_word_forms_data() {
        QTest::addColumn<int>("framing");
        QTest::addColumn<bool>("data_length");
        QTest::newRow("little-endian") << int(Framing::rdw_le) << false;
        QTest::newRow("little-endian after zeros") << int(Framing::rdw_le_end) << false;
        QTest::newRow("data length") << int(Framing::rdw) << true;
        QTest::newRow("little-endian, data length") << int(Framing::rdw_le) << true;
        QTest::newRow("little-endian after zeros, data length") << int(Framing::rdw_le_end) << true;
    }
    void descriptor_word_forms() {
        QFETCH(int, framing);
        QFETCH(bool, data_length);
        const RecordFraming f{Framing(framing), 0, false, data_length};
        const RdwForm form = rdw_form(f);
        std::mt19937 rng(13);
        std::string file;
        std::set<std::uint64_t> starts;
        for (int i = 0; i < 3000; ++i) {
            const std::size_t n = rng() % 300 + 4;
            const std::size_t given = form.counts_header ? n : n - 4;
            const char lo = static_cast<char>(given & 0xFF), hi = static_cast<char>(given >> 8);
            starts.insert(file.size());
            file += form.order == RdwForm::Order::little       ? std::string{lo, hi, '\0', '\0'}
                    : form.order == RdwForm::Order::little_end ? std::string{'\0', '\0', lo, hi}
                                                               : std::string{hi, lo, '\0', '\0'};
            file += random_bytes(n - 4, static_cast<unsigned>(i));
        }
        const std::vector<Range> ranges = plan(file, 6, f, threads(3));
        check_cover(ranges, file.size());
        QCOMPARE(ranges.size(), std::size_t{6});
        std::uint64_t records = 0;
        for (const Range& r : ranges) {
            QVERIFY(starts.count(r.offset));
            QCOMPARE(records_before(file, r.offset, f), std::optional(records));
            records += r.records.value_or(0);
        }
        QCOMPARE(records, std::uint64_t{3000});
    }

    // Fixed records that DEPENDING ON varies (here the first byte counts the bytes after it) are
    // cut at the first record past each place, measured on the way; where one cannot be measured
    // or runs past the end, one range holds the rest, its records not counted.
    void measured_cuts_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("ranges");
        QTest::addColumn<bool>("whole");
        QByteArray records;
        for (int i = 0; i < 500; ++i)
            records += char(i % 7) + QByteArray(i % 7, 'x');
        QTest::newRow("every record measured") << records << 4 << true;
        QTest::newRow("a record that cannot be measured")
            << records + char(9) + records << 4 << false;
        QTest::newRow("the last record past the end") << records + char(6) + "xx" << 4 << false;
    }
    void measured_cuts() {
        QFETCH(QByteArray, input);
        QFETCH(int, ranges);
        QFETCH(bool, whole);
        const std::string data = input.toStdString();
        const RecordFraming f{Framing::fixed, 7, true};
        // Counts above 6 are none the layout allows.
        const Measure measure = [](std::string_view head) -> std::size_t {
            const auto count = static_cast<unsigned char>(head[0]);
            return count > 6 ? 0 : std::size_t{1} + count;
        };
        const std::vector<Range> plan_ =
            plan(data, static_cast<std::size_t>(ranges), f, {}, measure);
        check_cover(plan_, data.size());
        QVERIFY(plan_.size() >= 2);
        std::uint64_t counted = 0;
        for (const Range& r : plan_) {
            QVERIFY(safe_start(data, r.offset, f));
            const Walk w = walk_records(data, f, 0, r.offset, measure);
            QCOMPARE(w.end, r.offset);
            QVERIFY(!w.broke);
            QCOMPARE(w.records, counted);
            counted += r.records.value_or(0);
        }
        QCOMPARE(plan_.back().records.has_value(), whole);
        QCOMPARE(walk_records(data, f, 0, data.size(), measure).broke, !whole);
        if (whole)
            QCOMPARE(counted, std::uint64_t{500});
    }

    // A mixed page's shift state runs through the input: one range, and no place inside it to
    // start another.
    void mixed_pages_are_never_cut() {
        const Cut whole{TextCut::whole};
        const std::string data = random_bytes(10000, 14);
        const std::vector<Range> ranges = plan(data, 8, whole);
        check_cover(ranges, data.size());
        QCOMPARE(ranges.size(), std::size_t{1});
        QVERIFY(safe_start(data, 0, whole));
        QVERIFY(!safe_start(data, 5000, whole));
        QVERIFY(safe_start(data, data.size(), whole));
    }

    // Records that break within the first eight leave nothing to cut, found without a search;
    // a break after a whole run of them leaves the start to be cut as usual.
    void broken_start_data() {
        QTest::addColumn<Cut>("cut");
        QTest::addColumn<QByteArray>("start"); // zeros follow
        QTest::addColumn<bool>("broken");
        const auto bytes = [](const std::string& s) { return QByteArray::fromStdString(s); };
        const QByteArray record = bytes(rdw(8) + std::string(8, 'x'));
        QTest::newRow("rdw, zeros") << framed(Framing::rdw) << QByteArray() << true;
        QTest::newRow("rdw, 7 records") << framed(Framing::rdw) << record.repeated(7) << true;
        QTest::newRow("rdw, 8 records") << framed(Framing::rdw) << record.repeated(8) << false;
        QTest::newRow("rdw-le, zeros") << framed(Framing::rdw_le) << QByteArray() << true;
        QTest::newRow("bdw, a block")
            << framed(Framing::bdw) << bytes(word(16) + word(12) + "xxxxxxxx") << true;
        QTest::newRow("vbs, a block that continues a record")
            << framed(Framing::vbs) << bytes(word(16) + word(12, 2) + "xxxxxxxx") << true;
        QTest::newRow("any byte") << ANY_BYTE << QByteArray() << false;
    }
    void broken_start() {
        QFETCH(Cut, cut);
        QFETCH(QByteArray, start);
        QFETCH(bool, broken);
        const std::string data = start.toStdString() + std::string(1 << 20, '\0');
        QCOMPARE(quorvex::records::broken_start(data, cut), broken);
        const std::vector<Range> ranges = plan(data, 8, cut, threads(2));
        check_cover(ranges, data.size());
        if (broken) {
            QCOMPARE(ranges.size(), std::size_t{1});
            QVERIFY(!ranges[0].records);
        }
    }
};

QTEST_APPLESS_MAIN(TestCuts)
#include "test_cuts.moc"
