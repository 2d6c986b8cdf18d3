#include "cli/plan.h"

#include <QTest>

#include <random>
#include <set>
#include <string>

using namespace quorvex::cli;

Q_DECLARE_METATYPE(quorvex::cli::Cut)

namespace {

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

class TestPlan : public QObject {
    Q_OBJECT

private slots:
    // Each range starts where the layout allows a cut, and the ranges cover the input.
    void cuts_data() {
        QTest::addColumn<Cut>("cut");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("record_length");
        QTest::addColumn<int>("ranges");
        QTest::addColumn<QByteArray>("after"); // the bytes a cut may follow, when not any
        QTest::newRow("any byte") << Cut::any_byte
                                  << QByteArray::fromStdString(random_bytes(1001, 1)) << 0 << 7
                                  << QByteArray();
        QTest::newRow("three-byte characters")
            << Cut::character << QByteArray("\xE6\x97\xA5").repeated(400) << 0 << 9
            << QByteArray("\xA5");
        // A lead byte that a plain ASCII byte follows is cut from it by no boundary: apart, it
        // would end in an unexpected end instead of failing at the next byte.
        QTest::newRow("cut lead bytes before ASCII") << Cut::character
                                                     << QByteArray("\xE2\x82"
                                                                   "A\xF0\x9F"
                                                                   "B")
                                                            .repeated(300)
                                                     << 0 << 11 << QByteArray("AB");
        QTest::newRow("random bytes as UTF-8")
            << Cut::character << QByteArray::fromStdString(random_bytes(5000, 2)) << 0 << 13
            << QByteArray();
        QTest::newRow("fixed records")
            << Cut::fixed << QByteArray::fromStdString(random_bytes(80 * 97, 3)) << 80 << 6
            << QByteArray();
        QTest::newRow("fixed records, a short one last")
            << Cut::fixed << QByteArray::fromStdString(random_bytes(80 * 50 + 7, 4)) << 80 << 4
            << QByteArray();
        QTest::newRow("lines") << Cut::line
                               << QByteArray("a line\nanother, longer line\n\n").repeated(90) << 0
                               << 8 << QByteArray("\n");
        QTest::newRow("descriptor words")
            << Cut::rdw << QByteArray::fromStdString(variable_records(3000, 300, 5)) << 0 << 8
            << QByteArray();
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
            plan(data, static_cast<std::size_t>(ranges), cut, length, 4);
        check_cover(plan_, data.size());
        QVERIFY(plan_.size() >= static_cast<std::size_t>(ranges) / 2);
        const std::set<std::uint64_t> records = record_starts(data);
        for (const Range& r : plan_) {
            QVERIFY2(safe_start(data, r.offset, cut, length),
                     qPrintable(QString::number(r.offset)));
            if (!after.isEmpty() && r.offset > 0)
                QVERIFY2(after.contains(data[r.offset - 1]), qPrintable(QString::number(r.offset)));
            if (cut == Cut::fixed)
                QCOMPARE(r.offset % length, std::uint64_t{0});
            if (cut == Cut::rdw)
                QVERIFY(records.count(r.offset));
        }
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
            plan(data, static_cast<std::size_t>(ranges), Cut::rdw, 0, 3);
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

    void counts_and_json() {
        const std::string data = random_bytes(100, 11);
        const std::vector<Range> fixed = plan(data, 3, Cut::fixed, 10, 1);
        QCOMPARE(fixed.size(), std::size_t{3});
        QCOMPARE(to_json(fixed[0]), std::string("{\"offset\":0,\"length\":40,\"records\":4}"));
        QCOMPARE(to_json(fixed[2]), std::string("{\"offset\":70,\"length\":30,\"records\":3}"));
        QCOMPARE(to_json(plan(data, 2, Cut::any_byte, 0, 1)[1]),
                 std::string("{\"offset\":50,\"length\":50}"));
        QCOMPARE(plan("", 4, Cut::any_byte, 0, 1).size(), std::size_t{1});
    }
};

QTEST_APPLESS_MAIN(TestPlan)
#include "test_plan.moc"
