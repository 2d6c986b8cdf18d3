/*
 * Checks that looking records up in a RecordFile gives the same offsets and bytes as reading them
 * from the start, and that a file shortened while open reads as zeros and reports itself lost.
 * Small builders make the framed bytes in memory, and each test writes them to a temporary
 * directory and opens them there. The framing is set on the RecordFile first, then a RecordIndexer
 * runs over its bytes and hands over batches that the test appends. The expected records come from
 * a separate RecordReader walk over the same bytes in memory.
 */
#include "core/records/copybook.h"
#include "core/records/framing.h"
#include "core/records/writer.h"
#include "ui/records/record_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quorvex::records;

// QTest::addColumn and QFETCH need the column types registered as metatypes, and the declarations
// have to stand outside any namespace.
Q_DECLARE_METATYPE(quorvex::records::Framing)
Q_DECLARE_METATYPE(quorvex::records::RecordFraming)

namespace {

constexpr auto K = static_cast<int>(RecordFile::CHECKPOINT_EVERY);

// A counter and as many bytes as it says.
const QByteArray VARYING_COPYBOOK = "       01  VARYING.\n"
                                    "           05  N     PIC 9.\n"
                                    "           05  X     PIC X OCCURS 0 TO 9 DEPENDING ON N.\n";

// Record i's bytes: some of them empty, the ones on either side of each checkpoint long.
QByteArray record(int i, bool long_at_edges) {
    // Lengths run through 0 to 22 and repeat every 23 records: record 0 is empty, record 1 is
    // seven B's, record 2 fourteen C's.
    int n = i * 7 % 23;
    if (long_at_edges && (i % K == 0 || i % K == K - 1))
        n = 90;
    return QByteArray(n, static_cast<char>('A' + i % 26));
}

// The length goes into the first two bytes and the code into the third. A length of 300 (0x012C)
// gives 01 2C 00 00, or 2C 01 00 00 when little-endian. Only the low 16 bits are kept, so n has to
// stay below 65536.
QByteArray word(qsizetype n, bool little_endian = false, int code = 0) {
    QByteArray w(4, '\0');
    w[little_endian ? 1 : 0] = static_cast<char>(n >> 8);
    w[little_endian ? 0 : 1] = static_cast<char>(n & 0xFF);
    w[2] = static_cast<char>(code);
    return w;
}

// Each word's length counts its own 4 bytes unless `counts_word` is false.
QByteArray rdw(int records, bool little_endian, bool counts_word = true) {
    QByteArray out;
    for (int i = 0; i < records; ++i)
        out +=
            word(record(i, false).size() + (counts_word ? 4 : 0), little_endian) + record(i, false);
    return out;
}

// `per` records to a block.
QByteArray bdw(int records, int per) {
    QByteArray out, block;
    for (int i = 0; i < records; ++i) {
        block += word(record(i, false).size() + 4) + record(i, false);
        // The second condition closes a last block that holds fewer than `per` records; without it
        // those records would be dropped.
        if ((i + 1) % per == 0 || i + 1 == records) {
            out += word(block.size() + 4) + block;
            block.clear();
        }
    }
    return out;
}

// Blocks of at most `size` bytes, a record cut into segments wherever one ends; `ends` gets the
// end of each record's last segment.
QByteArray vbs(int records, qsizetype size, std::vector<qsizetype>* ends = nullptr) {
    QByteArray out, block;
    const auto close = [&] {
        out += word(block.size() + 4) + block;
        block.clear();
    };
    for (int i = 0; i < records; ++i) {
        const QByteArray r = record(i, true);
        qsizetype at = 0;
        // The body runs at least once, so an empty record still gets a segment: a bare word of
        // length 4.
        do {
            // A segment needs its 4-byte word and at least one data byte, besides the block's own
            // word. With a size of 40, a block holding 31 bytes has 5 left and takes one more data
            // byte; one holding 32 is closed. A size below 9 would never fit a data byte, and the
            // loop would not end.
            if (size - 4 - block.size() < 5)
                close();
            const qsizetype n = std::min(r.size() - at, size - 8 - block.size());
            const bool first = at == 0, last = at + n == r.size();
            // The code tells where the segment stands: 0 is a whole record, 1 its first part, 2
            // its last and 3 one in between. From a fresh 40-byte block, 90 bytes split into 32,
            // 32 and 26, coded 1, 3, 2.
            block += word(n + 4, false,
                          first && last ? 0
                          : first       ? 1
                          : last        ? 2
                                        : 3) +
                     r.mid(at, n);
            at += n;
            // The open block is not in `out` yet, so the 4 bytes of its word are added by hand to
            // get the position in the finished output.
            if (last && ends)
                ends->push_back(out.size() + 4 + block.size());
        } while (at < r.size());
    }
    close();
    return out;
}

// Each record's counter from 0 to 9 and that many bytes.
QByteArray varying(int records) {
    QByteArray out;
    // The counter sits in the low half of the first byte: record 13 is 0xF3 followed by three
    // bytes of 0xC5.
    for (int i = 0; i < records; ++i)
        out +=
            static_cast<char>(0xF0 + i % 10) + QByteArray(i % 10, static_cast<char>(0xC1 + i % 9));
    return out;
}

struct Walked {
    std::uint64_t offset;
    std::string bytes;
};

// Every record as the reader gives it from the start, up to where the framing breaks.
std::vector<Walked> full_walk(std::string_view bytes, RecordFraming framing, const Layout* layout) {
    std::optional<RecordShape> form;
    Shape shape;
    RecordReader::Measure measure;
    // With a layout, record lengths come from measuring each record's head. The measure refers to
    // `form` and `shape`, so both are declared ahead of the reader and outlive it.
    if (layout) {
        form.emplace(*layout, 0);
        framing.length = form->max_length();
        measure = [&](std::string_view head) { return form->measure(head, shape); };
    }
    std::size_t at = 0;
    RecordReader reader(
        [&](char* out, std::size_t n) {
            n = std::min(n, bytes.size() - at);
            std::memcpy(out, bytes.data() + at, n);
            at += n;
            return n;
        },
        framing, measure);
    std::vector<Walked> records;
    // A framing error ends the walk but keeps the records read before it, which is what the rows
    // with a cut last record count on.
    try {
        RawRecord r;
        while (reader.next(r))
            records.push_back({r.offset, std::string(r.bytes)});
    } catch (const FramingError&) {
    }
    return records;
}

} // namespace

class TestRecordFile : public QObject {
    Q_OBJECT

private slots:
    void sparse_lookup_equals_a_full_walk_data();
    void sparse_lookup_equals_a_full_walk();
    void truncated_file_reads_as_zeros_data();
    void truncated_file_reads_as_zeros();

private:
    // Shared by all rows. Each row writes its file under the same name again, and opening it
    // WriteOnly empties what the row before left.
    QTemporaryDir dir_;
};

// The `records` column is the number of whole records expected, so a row whose bytes are cut short
// gives one fewer than its builder was asked for.
void TestRecordFile::sparse_lookup_equals_a_full_walk_data() {
    QTest::addColumn<RecordFraming>("framing");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("copybook");
    QTest::addColumn<int>("records");

    // More than the first batch, so that the rows are looked up while the index grows.
    QTest::newRow("RDW") << RecordFraming{Framing::rdw} << rdw(700, false) << QByteArray() << 700;
    QTest::newRow("RDW little-endian")
        << RecordFraming{Framing::rdw_le} << rdw(700, true) << QByteArray() << 700;
    QTest::newRow("RDW little-endian, data length only")
        << RecordFraming{Framing::rdw_le, 0, false, true} << rdw(700, true, false) << QByteArray()
        << 700;
    QTest::newRow("RDW, the last record cut short")
        << RecordFraming{Framing::rdw} << rdw(3 * K + 2, false).chopped(3) << QByteArray()
        << 3 * K + 1;
    QTest::newRow("BDW, blocks across checkpoints")
        << RecordFraming{Framing::bdw} << bdw(700, 7) << QByteArray() << 700;
    QTest::newRow("BDW, a block at each checkpoint")
        << RecordFraming{Framing::bdw} << bdw(5 * K, K) << QByteArray() << 5 * K;
    // Only the record that is cut is lost; whole records ahead of it in the same broken block
    // still count.
    QTest::newRow("BDW, the last block cut short")
        << RecordFraming{Framing::bdw} << bdw(2 * K + 5, 10).chopped(2) << QByteArray()
        << 2 * K + 4;
    // Blocks of 40 bytes: the records of 90 bytes either side of each checkpoint span three.
    QTest::newRow("VBS, spanned records at checkpoints")
        << RecordFraming{Framing::vbs} << vbs(700, 40) << QByteArray() << 700;
    std::vector<qsizetype> ends;
    const QByteArray spanned = vbs(2 * K + 1, 40, &ends);
    // Cut inside the last record's second segment: the one before it is the last whole record.
    QTest::newRow("VBS, the last spanned record cut short")
        << RecordFraming{Framing::vbs} << spanned.left(ends[2 * K - 1] + 30) << QByteArray()
        << 2 * K;
    QTest::newRow("fixed, DEPENDING ON")
        << RecordFraming{Framing::fixed} << varying(3 * K + 7) << VARYING_COPYBOOK << 3 * K + 7;
    // Taking 4 bytes off spoils just one record as long as the last one has at least 4, which
    // means its counter, (2 * K + 9) % 10, must be 3 or more.
    QTest::newRow("fixed, DEPENDING ON, the last record cut short")
        << RecordFraming{Framing::fixed} << varying(2 * K + 10).chopped(4) << VARYING_COPYBOOK
        << 2 * K + 9;
}

void TestRecordFile::sparse_lookup_equals_a_full_walk() {
    QFETCH(RecordFraming, framing);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, copybook);
    QFETCH(int, records);

    const QString path = dir_.filePath(QStringLiteral("records.bin"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
    }
    std::shared_ptr<const Layout> layout;
    if (!copybook.isEmpty())
        layout = std::make_shared<Layout>(parse_copybook(copybook.toStdString(), "VARYING.cpy"));
    const std::vector<Walked> walked =
        full_walk({bytes.constData(), std::size_t(bytes.size())}, framing, layout.get());
    // Checks the reference itself first: had the walk stopped early, the comparisons below would
    // index past its end.
    QCOMPARE(walked.size(), std::size_t(records));

    RecordFile file;
    QString error;
    QVERIFY2(file.open(path, error), qPrintable(error));
    file.set_indexed(framing, layout, 0);
    std::string scratch;
    // The view may point into `scratch`, so it is compared before another lookup reuses the
    // buffer.
    const auto same = [&](std::uint64_t i) {
        const std::string_view r = file.record(i, scratch);
        return file.offset(i) == walked[i].offset && r == walked[i].bytes;
    };
    int batches = 0;
    RecordIndexer indexer(file.bytes(), framing, layout, 0);
    const RecordIndexer::Result result = indexer.run([&](RecordFile::Batch&& batch) {
        file.append(std::move(batch));
        ++batches;
        // The newest record and the first, while more are still to come.
        if (file.count() > 0) {
            // A failing QVERIFY returns from this lambda only, so the indexer carries on, though
            // the test is still marked as failed.
            QVERIFY(same(file.count() - 1));
            QVERIFY(same(0));
        }
    });
    QCOMPARE(result.records, std::uint64_t(records));
    QCOMPARE(file.count(), std::uint64_t(records));
    // Makes sure the larger rows really did look records up while the index was still growing.
    QVERIFY(records <= 512 || batches >= 2);

    // Forwards, backwards, and in strides that land in a different group each time.
    std::vector<std::uint64_t> order(records);
    std::iota(order.begin(), order.end(), 0);
    for (int i = records - 1; i >= 0; --i)
        order.push_back(i);
    // With 700 records this visits 0, 97, 194 and so on to 679, then wraps to 76. As 97 and 700
    // share no factor, each record comes up once.
    for (int i = 0; i < records; ++i)
        order.push_back(std::uint64_t(i) * 97 % records);
    for (const std::uint64_t i : order)
        QVERIFY2(same(i), qPrintable(QStringLiteral("record %1").arg(i)));
}

void TestRecordFile::truncated_file_reads_as_zeros_data() {
    QTest::addColumn<Framing>("framing");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("on_worker");
    QTest::addColumn<bool>("index_after_cut");

    // Pages of the file past the cut, and more than the reader takes in at once.
    const QByteArray fixed(3 << 20, '\xc1');
    // Payloads average 11 bytes and each has a 4-byte word, so this is about 2.25 million bytes.
    const QByteArray variable = rdw(150'000, false);
    QTest::newRow("fixed, read here") << Framing::fixed << fixed << false << false;
    QTest::newRow("fixed, read on a worker") << Framing::fixed << fixed << true << false;
    QTest::newRow("RDW, walked here") << Framing::rdw << variable << false << false;
    QTest::newRow("RDW, walked on a worker") << Framing::rdw << variable << true << false;
    QTest::newRow("RDW, indexed on a worker") << Framing::rdw << variable << true << true;
}

void TestRecordFile::truncated_file_reads_as_zeros() {
    QFETCH(Framing, framing);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, on_worker);
    QFETCH(bool, index_after_cut);

    const QString path = dir_.filePath(QStringLiteral("truncated.bin"));
    const QString kept = dir_.filePath(QStringLiteral("kept.bin"));
    // Both files get the same bytes, but only the first is cut; the second shows that losing one
    // file leaves another open one untouched.
    for (const QString& p : {path, kept}) {
        QFile f(p);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
    }
    RecordFile file, other;
    QString error;
    QVERIFY2(file.open(path, error), qPrintable(error));
    QVERIFY2(other.open(kept, error), qPrintable(error));
    if (framing == Framing::fixed)
        file.set_fixed(100);
    else
        file.set_indexed({framing}, nullptr, 0);
    const auto index = [&] {
        RecordIndexer indexer(file.bytes(), {framing}, nullptr, 0);
        return indexer.run([&](RecordFile::Batch&& batch) { file.append(std::move(batch)); });
    };
    if (framing != Framing::fixed && !index_after_cut)
        QVERIFY(index().error.isEmpty());
    const std::uint64_t last = file.count() - 1;
    std::string scratch;
    const std::string before(file.record(last, scratch));
    QVERIFY(!file.lost());

    {
        QFile f(path);
        // ReadWrite keeps the contents, whereas WriteOnly alone would empty the file before the
        // cut and leave no original bytes in front of it.
        QVERIFY(f.open(QIODevice::ReadWrite));
        QCOMPARE(::ftruncate(f.handle(), 4096), 0);
    }
    RecordIndexer::Result indexed;
    std::string after;
    const auto touch = [&] {
        if (index_after_cut)
            indexed = index();
        else
            after = file.record(last, scratch);
    };
    // Joining before going on makes `indexed` and `after` readable here without a lock.
    if (on_worker)
        std::thread(touch).join();
    else
        touch();
    QVERIFY(file.lost());
    QVERIFY(!other.lost());
    QVERIFY(other.bytes().substr(bytes.size() - 100) == bytes.right(100).toStdString());
    // In the RDW bytes, 272 records end by offset 4079. The next takes 22 bytes, so its last 5
    // fall past the cut, but its word is intact and it may be counted too. The word after it reads
    // as length 0, less than the 4 bytes it should count for itself, hence the expected error.
    if (index_after_cut) {
        // The walk stops where the zeros begin, the record across the cut read with them.
        const std::size_t whole = full_walk({bytes.constData(), 4096}, {framing}, nullptr).size();
        QVERIFY2(!indexed.error.isEmpty(), qPrintable(QString::number(indexed.records)));
        QVERIFY2(indexed.records == whole || indexed.records == whole + 1,
                 qPrintable(QStringLiteral("%1, %2").arg(indexed.records).arg(whole)));
    } else {
        // The record had data before the cut, so there was something for the zeros to replace.
        QVERIFY(!before.empty());
        QCOMPARE(after.find_first_not_of('\0'), std::string::npos);
    }
}

// Runs the slots without creating an application object, so no test here can rely on one.
QTEST_APPLESS_MAIN(TestRecordFile)
#include "test_record_file.moc"
