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
QByteArray written(const char* copybook, const WriterOptions& o, const QList<QByteArray>& records,
                   QByteArray* summary = nullptr) {
    const Layout layout = layout_of(copybook);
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

QByteArray written(const char* copybook, Format format, CharMode mode,
                   const QList<QByteArray>& records, QByteArray* summary = nullptr) {
    WriterOptions o;
    o.format = format;
    o.mode = mode;
    return written(copybook, o, records, summary);
}

// Identifiers beside numbers that are no identifiers: signed, with decimals, binary, scaled.
const char* const NUMBERS = R"(01 R.
  05 ACCT PIC 9(5).
  05 AMT PIC S9(3).
  05 RATE PIC 9V99.
  05 BIN PIC 9(4) COMP.
  05 ZIPS PIC 9(3) OCCURS 2.
  05 SCALED PIC 9PP.
)";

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

    // With the zeros kept, unsigned DISPLAY whole numbers are text of all their digits and the
    // other numbers stay numbers; the position comes first, also when no field is named.
    void zeros_and_position_data() {
        QTest::addColumn<QByteArray>("copybook");
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("keep");
        QTest::addColumn<bool>("position");
        QTest::addColumn<QList<QByteArray>>("records");
        QTest::addColumn<QByteArray>("expected");
        const int jsonl = int(Format::jsonl), csv = int(Format::csv);
        const QByteArray numbers(NUMBERS);
        const QByteArray record = QByteArray::fromHex("f0f0f0f4f2"
                                                      "f0f0c7"
                                                      "f0f0f5"
                                                      "0009"
                                                      "f0f0f7f1f2f0"
                                                      "f3");
        const QByteArray zero_and_bad = QByteArray::fromHex("f0f0f0f0f0"
                                                            "f0f0c7"
                                                            "f0f0f5"
                                                            "0009"
                                                            "c1f0f7f1f2f0"
                                                            "f3");
        QTest::newRow("jsonl, zeros dropped")
            << numbers << jsonl << false << false << QList<QByteArray>{record}
            << QByteArray("{\"ACCT\":42,\"AMT\":7,\"RATE\":0.05,\"BIN\":9,\"ZIPS\":[7,120],"
                          "\"SCALED\":300}\n");
        QTest::newRow("jsonl, zeros kept; zero and an invalid value")
            << numbers << jsonl << true << false << QList<QByteArray>{record, zero_and_bad}
            << QByteArray("{\"ACCT\":\"00042\",\"AMT\":7,\"RATE\":0.05,\"BIN\":9,"
                          "\"ZIPS\":[\"007\",\"120\"],\"SCALED\":300}\n"
                          "{\"ACCT\":\"00000\",\"AMT\":7,\"RATE\":0.05,\"BIN\":9,"
                          "\"ZIPS\":[null,\"120\"],\"SCALED\":300}\n");
        QTest::newRow("jsonl, position")
            << numbers << jsonl << false << true << QList<QByteArray>{record, record}
            << QByteArray("{\"record\":1,\"offset\":100,\"ACCT\":42,\"AMT\":7,\"RATE\":0.05,"
                          "\"BIN\":9,\"ZIPS\":[7,120],\"SCALED\":300}\n"
                          "{\"record\":2,\"offset\":100,\"ACCT\":42,\"AMT\":7,\"RATE\":0.05,"
                          "\"BIN\":9,\"ZIPS\":[7,120],\"SCALED\":300}\n");
        QTest::newRow("csv, both")
            << numbers << csv << true << true << QList<QByteArray>{record, zero_and_bad}
            << QByteArray("record,offset,ACCT,AMT,RATE,BIN,ZIPS.1,ZIPS.2,SCALED\r\n"
                          "1,100,00042,7,0.05,9,007,120,300\r\n"
                          "2,100,00000,7,0.05,9,,120,300\r\n");
        QTest::newRow("jsonl, an elementary record")
            << QByteArray("01 R PIC 9(3).\n") << jsonl << true << true
            << QList<QByteArray>{QByteArray::fromHex("f0f0f7")}
            << QByteArray("{\"record\":1,\"offset\":100,\"R\":\"007\"}\n");
        QTest::newRow("jsonl, no field named")
            << QByteArray("01 R.\n  05 FILLER PIC X.\n") << jsonl << false << true
            << QList<QByteArray>{"A"} << QByteArray("{\"record\":1,\"offset\":100}\n");
        QTest::newRow("csv, no field named")
            << QByteArray("01 R.\n  05 FILLER PIC X.\n") << csv << false << true
            << QList<QByteArray>{"A"} << QByteArray("record,offset\r\n1,100\r\n");
    }
    void zeros_and_position() {
        QFETCH(QByteArray, copybook);
        QFETCH(int, format);
        QFETCH(bool, keep);
        QFETCH(bool, position);
        QFETCH(QList<QByteArray>, records);
        QFETCH(QByteArray, expected);
        WriterOptions o;
        o.format = Format(format);
        o.mode = CharMode::replace;
        o.keep_zeros = keep;
        o.position = position;
        QCOMPARE(written(copybook.constData(), o, records), expected);
    }

    // Records longer than the layout are counted, the parts of one input together, the first by
    // its number; or refused before any of their line is written.
    void longer_records() {
        const Layout layout = layout_of("01 R PIC X(3).\n");
        const auto write = [](RecordWriter& w, std::uint64_t number, std::string_view bytes) {
            Buffer out;
            w.write(bytes, number, at_100, out);
            return QByteArray(out.data(), qsizetype(out.size()));
        };
        RecordWriter later(layout, 0, {}), earlier(layout, 0, {}), total(layout, 0, {});
        QCOMPARE(write(later, 7, "\xC1\xC2\xC3\xC4\xC5\xC6\xC7"), QByteArray("{\"R\":\"ABC\"}\n"));
        write(later, 8, "\xC1\xC2\xC3");
        write(earlier, 2, "\xC1\xC2\xC3\xC4\xC5");
        write(earlier, 3, "\xC1\xC2");
        write(total, 5, "\xC1\xC2\xC3\xC4");
        total.add_counts(earlier);
        total.add_counts(later);
        const Fit f = total.longer();
        QCOMPARE(f.longer, 3u);
        QCOMPARE(f.first, 2u);
        QCOMPARE(f.first_length, 5u);

        WriterOptions strict;
        strict.refuse_longer = true;
        RecordWriter refusing(layout, 0, strict);
        Buffer out;
        refusing.write("\xC1\xC2\xC3", 1, at_100, out);
        const std::size_t before = out.size();
        try {
            refusing.write("\xC1\xC2\xC3\xC4\xC5", 2, at_100, out);
            QFAIL("a longer record was written");
        } catch (const ValueError& e) {
            QCOMPARE(QByteArray(e.what()),
                     QByteArray("record 2 at offset 100 is 5 bytes, longer than the copybook's 3 "
                                "bytes; its last 2 bytes are in no field"));
        }
        QCOMPARE(out.size(), before);
    }

    // The words both front ends say about records of another length than the copybook's.
    void fit_lines_data() {
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("shorter");
        QTest::addColumn<int>("longer");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("every record fits") << 76 << 76 << 0 << 0 << QByteArray();
        QTest::newRow("one longer")
            << 76 << 76 << 0 << 1
            << QByteArray("1 record is longer than the copybook's 76 bytes (the first is record 4, "
                          "163 bytes).");
        QTest::newRow("shorter and longer, DEPENDING ON")
            << 20 << 80 << 2 << 3
            << QByteArray("2 records are shorter than the copybook's 20 to 80 bytes; 3 records "
                          "are longer than the copybook's 20 to 80 bytes (the first is record 4, "
                          "163 bytes).");
    }
    void fit_lines() {
        QFETCH(int, min);
        QFETCH(int, max);
        QFETCH(int, shorter);
        QFETCH(int, longer);
        QFETCH(QByteArray, expected);
        Record r;
        r.min_length = std::uint32_t(min);
        r.max_length = std::uint32_t(max);
        const Fit f{std::uint64_t(shorter), std::uint64_t(longer), 4, 163};
        QCOMPARE(QByteArray::fromStdString(describe_fit(r, f)), expected);
        QCOMPARE(QByteArray::fromStdString(describe_length(76, 163)),
                 QByteArray("The copybook's record is 76 bytes long, the records are 163 bytes."));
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
