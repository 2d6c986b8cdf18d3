#include "core/records/copybook.h"
#include "core/records/writer.h"

#include <QTest>

using namespace quorvex::records;

namespace {

Layout layout_of(const char* copybook) {
    CopybookOptions o;
    o.free_format = true;
    return parse_copybook(copybook, "T.cpy", o);
}

// Record 1 lies at offset 100 of its file.
std::uint64_t at_100(std::size_t i) {
    return 100 + i;
}

// The lines of the records, or the message that stopped them.
QByteArray written(const char* copybook, Format format, CharMode mode,
                   const QList<QByteArray>& records, QByteArray* summary = nullptr) {
    const Layout layout = layout_of(copybook);
    WriterOptions o;
    o.format = format;
    o.mode = mode;
    RecordWriter w(layout, 0, o);
    Buffer out;
    w.header(out);
    try {
        std::uint64_t n = 0;
        for (const QByteArray& r : records)
            w.write({r.constData(), std::size_t(r.size())}, ++n, at_100, out);
    } catch (const ValueError& e) {
        return QByteArray("! ") + e.what();
    }
    if (summary)
        for (const FieldCount& c : w.counts())
            *summary += QByteArray::fromStdString(c.path) + " " + QByteArray::number(c.invalid) +
                        "/" + QByteArray::number(c.replaced) + "/" + QByteArray::number(c.missing) +
                        ";";
    return QByteArray(out.data(), qsizetype(out.size()));
}

const char* const TABLES = R"(01 R.
  05 N PIC 9.
  05 CODES PIC X OCCURS 2.
  05 FILLER.
     10 INNER PIC X.
  05 ROWS OCCURS 0 TO 2 DEPENDING ON N.
     10 CELLS OCCURS 2 PIC S9 COMP-3.
  05 TAIL PIC X.
)";

} // namespace

class TestWriter : public QObject {
    Q_OBJECT

private slots:
    // Groups nest, FILLER is left out but a FILLER group's members stay, tables are arrays cut
    // at their DEPENDING ON count, and what follows a short table moves up.
    void shapes_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QList<QByteArray>>("records");
        QTest::addColumn<QByteArray>("expected");
        const int jsonl = int(Format::jsonl), csv = int(Format::csv);
        const int strict = int(CharMode::strict), replace = int(CharMode::replace);
        const QByteArray two = QByteArray::fromHex("f2c1c2c9"
                                                   "1c2d"
                                                   "3c4c"
                                                   "e3");
        const QByteArray none = QByteArray::fromHex("f0c1c2c9"
                                                    "e3");
        QTest::newRow("jsonl") << jsonl << strict << QList<QByteArray>{two, none}
                               << QByteArray("{\"N\":2,\"CODES\":[\"A\",\"B\"],\"INNER\":\"I\","
                                             "\"ROWS\":[{\"CELLS\":[1,-2]},{\"CELLS\":[3,4]}],"
                                             "\"TAIL\":\"T\"}\n"
                                             "{\"N\":0,\"CODES\":[\"A\",\"B\"],\"INNER\":\"I\","
                                             "\"ROWS\":[],\"TAIL\":\"T\"}\n");
        QTest::newRow("csv") << csv << strict << QList<QByteArray>{two, none}
                             << QByteArray("N,CODES.1,CODES.2,INNER,ROWS.1.CELLS.1,ROWS.1.CELLS.2,"
                                           "ROWS.2.CELLS.1,ROWS.2.CELLS.2,TAIL\r\n"
                                           "2,A,B,I,1,-2,3,4,T\r\n"
                                           "0,A,B,I,,,,,T\r\n");
        const QByteArray nine = QByteArray::fromHex("f9c1c2c9"
                                                    "1c2d3c4c"
                                                    "e3");
        QTest::newRow("count out of range, strict")
            << jsonl << strict << QList<QByteArray>{nine}
            << QByteArray("! record 1, R.N at offset 100 (bytes f9): the count of R.ROWS is 9, "
                          "outside 0 to 2");
        QTest::newRow("count out of range, replace: the table is null")
            << jsonl << replace << QList<QByteArray>{nine}
            << QByteArray("{\"N\":9,\"CODES\":[\"A\",\"B\"],\"INNER\":\"I\",\"ROWS\":null,"
                          "\"TAIL\":\"T\"}\n");
        QTest::newRow("bad nibble in a nested table names its place")
            << jsonl << strict
            << QList<QByteArray>{QByteArray::fromHex("f2c1c2c9"
                                                     "1c2d3c4f"
                                                     "e3"),
                                 QByteArray::fromHex("f2c1c2c9"
                                                     "1c2d3c4a"
                                                     "e3"),
                                 QByteArray::fromHex("f2c1c2c9"
                                                     "1c2d3cc4"
                                                     "e3")}
            << QByteArray("! record 3, R.ROWS.CELLS(2,2) at offset 107 (bytes c4): a digit "
                          "position holds no digit");
    }
    void shapes() {
        QFETCH(int, format);
        QFETCH(int, mode);
        QFETCH(QList<QByteArray>, records);
        QFETCH(QByteArray, expected);
        QCOMPARE(written(TABLES, Format(format), CharMode(mode), records), expected);
    }

    // Every REDEFINES alternative is written; invalid ones are null and counted, fields past the
    // end of a short record are null and counted apart.
    void redefines_and_counts() {
        const char* const copybook = R"(01 R.
  05 RAW PIC X(3).
  05 NUM REDEFINES RAW PIC 9(3).
  05 MORE PIC X(2).
)";
        QByteArray summary;
        QCOMPARE(written(copybook, Format::jsonl, CharMode::replace,
                         {QByteArray::fromHex("f1f2f3c1c2"), QByteArray::fromHex("c1c2c3"),
                          QByteArray::fromHex("c1c2c3c4")},
                         &summary),
                 QByteArray("{\"RAW\":\"123\",\"NUM\":123,\"MORE\":\"AB\"}\n"
                            "{\"RAW\":\"ABC\",\"NUM\":null,\"MORE\":null}\n"
                            "{\"RAW\":\"ABC\",\"NUM\":null,\"MORE\":null}\n"));
        QCOMPARE(summary, QByteArray("R.NUM 2/0/0;R.MORE 0/0/2;"));
    }

    // A REDEFINES longer than its item widens that storage: what follows it reads the bytes
    // after the longer one.
    void longer_redefines() {
        const char* const copybook = R"(01 R.
  05 G.
    10 A1 PIC X(2).
    10 A2 REDEFINES A1 PIC X(5).
    10 A3 PIC X.
  05 B PIC X.
)";
        QCOMPARE(RecordWriter(layout_of(copybook), 0, {}).max_length(), 7u);
        QCOMPARE(written(copybook, Format::jsonl, CharMode::strict,
                         {QByteArray::fromHex("c1c2c3c4c5c6c7")}),
                 QByteArray("{\"G\":{\"A1\":\"AB\",\"A2\":\"ABCDE\",\"A3\":\"F\"},\"B\":\"G\"}\n"));
    }

    // Spaces are how IBM stores zero in a BLANK WHEN ZERO item, under every error mode; a
    // space among digits is still no digit.
    void blank_when_zero_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QByteArray>("expected");
        const int strict = int(CharMode::strict), replace = int(CharMode::replace);
        const QByteArray spaces = QByteArray::fromHex("40404040404040");
        QTest::newRow("spaces, strict") << strict << spaces << QByteArray("{\"A\":0,\"B\":0.00}\n");
        QTest::newRow("spaces, replace")
            << replace << spaces << QByteArray("{\"A\":0,\"B\":0.00}\n");
        QTest::newRow("digits") << strict << QByteArray::fromHex("f0f4f2f1f2f3f4")
                                << QByteArray("{\"A\":42,\"B\":12.34}\n");
        QTest::newRow("a space among digits")
            << strict << QByteArray::fromHex("f040f2f1f2f3f4")
            << QByteArray("! record 1, R.A at offset 100 (bytes f0 40 f2): a digit position holds "
                          "no digit");
    }
    void blank_when_zero() {
        QFETCH(int, mode);
        QFETCH(QByteArray, record);
        QFETCH(QByteArray, expected);
        const char* const copybook = R"(01 R.
  05 A PIC 9(3) BLANK WHEN ZERO.
  05 B PIC 9(2)V99 BLANK ZERO.
)";
        QCOMPARE(written(copybook, Format::jsonl, CharMode(mode), {record}), expected);
    }

    // CSV cells with a comma, a quote or a line break are quoted, quotes doubled.
    void csv_quoting() {
        const char* const copybook = "01 R.\n  05 A PIC X(4).\n  05 B PIC X(2).\n";
        QCOMPARE(written(copybook, Format::csv, CharMode::strict,
                         {QByteArray::fromHex("7fc16bc2"
                                              "25c1")}),
                 QByteArray("A,B\r\n\"\"\"A,B\",\"\nA\"\r\n"));
    }

    // The CSV header is handed on in pieces as it is made, the same bytes as when held whole,
    // none of them much over the piece asked for; a piece refused stops it.
    void header_in_pieces_data() {
        QTest::addColumn<QByteArray>("copybook");
        QTest::addColumn<int>("piece");
        QTest::addColumn<int>("refuse"); // the piece refused, 0 for none
        const QByteArray big = "01 R.\n  05 A PIC X.\n  05 T PIC X OCCURS 200000.\n";
        const QByteArray groups = "01 R.\n  05 G OCCURS 150000.\n    10 Q PIC X.\n"
                                  "    10 B PIC X.\n";
        QTest::newRow("nested tables, a piece a cell") << QByteArray(TABLES) << 1 << 0;
        QTest::newRow("a table of 200,000 fields, 4 KiB pieces") << big << 4096 << 0;
        QTest::newRow("a table of groups, 1 MiB pieces") << groups << (1 << 20) << 0;
        QTest::newRow("the third piece refused") << big << 4096 << 3;
    }
    void header_in_pieces() {
        QFETCH(QByteArray, copybook);
        QFETCH(int, piece);
        QFETCH(int, refuse);
        WriterOptions o;
        o.format = Format::csv;
        const Layout layout = layout_of(copybook.constData());
        const RecordWriter w(layout, 0, o);
        Buffer whole;
        QVERIFY(w.header(whole));
        QByteArray pieces;
        int handed = 0;
        qsizetype largest = 0;
        Buffer rest;
        const bool done = w.header(
            rest,
            [&](std::string_view bytes) {
                largest = std::max(largest, qsizetype(bytes.size()));
                pieces.append(bytes.data(), qsizetype(bytes.size()));
                return ++handed != refuse;
            },
            std::size_t(piece));
        QCOMPARE(done, refuse == 0);
        if (refuse) {
            QCOMPARE(handed, refuse);
            return;
        }
        pieces.append(rest.data(), qsizetype(rest.size()));
        QCOMPARE(pieces, QByteArray(whole.data(), qsizetype(whole.size())));
        QVERIFY2(largest < piece + 16, qPrintable(QString::number(largest)));
        QVERIFY(handed > 1);
    }

    // Fixed records that DEPENDING ON varies are measured from their first bytes.
    void measure() {
        const Layout layout = layout_of(TABLES);
        const RecordWriter w(layout, 0, {});
        QVERIFY(w.varies());
        QCOMPARE(w.max_length(), 9u);
        QCOMPARE(w.measure("\xF0"), 5u);
        QCOMPARE(w.measure("\xF2"), 9u);
        QVERIFY_THROWS_EXCEPTION(ValueError, (void)w.measure("\xF3"));
    }
};

QTEST_APPLESS_MAIN(TestWriter)
#include "test_writer.moc"
