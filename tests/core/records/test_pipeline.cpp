#include "core/records/copybook.h"
#include "core/records/pipeline.h"

#include <QTest>

#include <algorithm>
#include <atomic>
#include <cstring>

using namespace quorvex::records;

namespace {

// Records as long as their count makes them: "1A", "2AB", "0".
const char* const COUNTED = R"(01 R.
  05 N PIC 9.
  05 T OCCURS 0 TO 2 DEPENDING ON N.
    10 C PIC X.
)";

} // namespace

class TestPipeline : public QObject {
    Q_OBJECT

private slots:
    // The records of a source converted into a sink: which ones, numbered and placed as in the
    // whole input, and what stops them.
    void converts_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("offset"); // of the source in the whole input
        QTest::addColumn<int>("before"); // records before it
        QTest::addColumn<QList<int>>("wanted");
        QTest::addColumn<bool>("selected"); // only the `wanted` ones
        QTest::addColumn<bool>("refused");  // the sink takes nothing
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QByteArray>("expected"); // "! " and the failure's message when it fails
        QTest::addColumn<int>("records");
        QTest::addColumn<bool>("stopped");

        const QByteArray three = QByteArray::fromHex("f1c1f2c1c2f0");
        QTest::newRow("every record")
            << three << 0 << 0 << QList<int>{} << false << false << false
            << QByteArray(R"({"record":1,"offset":0,"N":1,"T":[{"C":"A"}]})"
                          "\n"
                          R"({"record":2,"offset":2,"N":2,"T":[{"C":"A"},{"C":"B"}]})"
                          "\n"
                          R"({"record":3,"offset":5,"N":0,"T":[]})"
                          "\n")
            << 3 << false;
        QTest::newRow("the first and the last")
            << three << 0 << 0 << QList<int>{0, 2} << true << false << false
            << QByteArray(R"({"record":1,"offset":0,"N":1,"T":[{"C":"A"}]})"
                          "\n"
                          R"({"record":3,"offset":5,"N":0,"T":[]})"
                          "\n")
            << 2 << false;
        QTest::newRow("none of those wanted is there")
            << three << 0 << 0 << QList<int>{3} << true << false << false << QByteArray() << 0
            << false;
        QTest::newRow("a range, numbered and placed in the whole input")
            << three << 100 << 7 << QList<int>{} << false << false << false
            << QByteArray(R"({"record":8,"offset":100,"N":1,"T":[{"C":"A"}]})"
                          "\n"
                          R"({"record":9,"offset":102,"N":2,"T":[{"C":"A"},{"C":"B"}]})"
                          "\n"
                          R"({"record":10,"offset":105,"N":0,"T":[]})"
                          "\n")
            << 3 << false;
        QTest::newRow("a count out of range names its record in the whole input")
            << QByteArray::fromHex("f1c1f9c1c2") << 100 << 7 << QList<int>{} << false << false
            << false << QByteArray("! record 9 at offset 102: ") << 0 << false;
        QTest::newRow("the sink refuses") << three << 0 << 0 << QList<int>{} << false << true
                                          << false << QByteArray() << 3 << true;
        QTest::newRow("cancelled") << three << 0 << 0 << QList<int>{} << false << false << true
                                   << QByteArray() << 3 << true;
    }

    void converts() {
        QFETCH(QByteArray, data);
        QFETCH(int, offset);
        QFETCH(int, before);
        QFETCH(QList<int>, wanted);
        QFETCH(bool, selected);
        QFETCH(bool, refused);
        QFETCH(bool, cancel);
        QFETCH(QByteArray, expected);
        QFETCH(int, records);
        QFETCH(bool, stopped);

        CopybookOptions c;
        c.free_format = true;
        const Layout layout = parse_copybook(COUNTED, "T.cpy", c);
        WriterOptions o;
        o.position = true;
        RecordWriter writer(layout, 0, o);
        RecordFraming f;
        f.length = writer.max_length();
        f.measured = true;
        qsizetype at = 0;
        const RecordReader::Source source = [&](char* b, std::size_t n) {
            const qsizetype got = std::min<qsizetype>(qsizetype(n), data.size() - at);
            std::memcpy(b, data.constData() + at, std::size_t(got));
            at += got;
            return std::size_t(got);
        };
        QByteArray out;
        const RecordSink sink = [&](std::string_view bytes) {
            if (!refused)
                out.append(bytes.data(), qsizetype(bytes.size()));
            return !refused;
        };
        const std::atomic<bool> cancelled{cancel};
        RecordRun run;
        run.start = {std::uint64_t(offset), std::uint64_t(before)};
        run.cancel = &cancelled;
        std::uint64_t advanced = 0;
        run.advance = [&advanced](std::uint64_t n) { advanced += n; };
        qsizetype next = 0;
        if (selected)
            run.next_wanted = [&]() -> std::optional<std::uint64_t> {
                if (next >= wanted.size())
                    return std::nullopt;
                return std::uint64_t(wanted[next++]);
            };
        RecordsWritten done;
        try {
            done = convert_records(source, f, writer, sink, run);
        } catch (const ValueError& e) {
            QVERIFY2(QByteArray(e.what()).startsWith(expected.mid(2)), e.what());
            QVERIFY(expected.startsWith("! "));
            return;
        }
        QCOMPARE(out, expected);
        QCOMPARE(done.records, std::uint64_t(records));
        QCOMPARE(done.stopped, stopped);
        if (!stopped)
            QCOMPARE(advanced, std::uint64_t(data.size()));
    }
};

QTEST_APPLESS_MAIN(TestPipeline)
#include "test_pipeline.moc"
