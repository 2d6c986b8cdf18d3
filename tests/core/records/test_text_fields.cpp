/*
 * Checks which bytes of a record count as text and how the text of a run of records is gathered.
 * The spans are worked out once from the layout as offsets and lengths, then applied to the
 * records that a RecordReader cuts from a byte source. The result stays in EBCDIC and carries a
 * flag telling whether the input was taken in full.
 */
#include "core/records/copybook.h"
#include "core/records/framing.h"
#include "core/records/text_fields.h"

#include <QTest>

#include <cstring>

using namespace quorvex::records;

namespace {

Layout layout_of(const char* copybook) {
    CopybookOptions options;
    options.free_format = true;
    return parse_copybook(copybook, "test.cpy", options);
}

// The spans as offset+length, separated by spaces.
QByteArray shown(const std::vector<TextSpan>& spans) {
    QByteArray out;
    for (const TextSpan& s : spans)
        out += (out.isEmpty() ? "" : " ") + QByteArray::number(s.offset) + "+" +
               QByteArray::number(s.length);
    return out;
}

} // namespace

// The span tests need only a copybook; the text tests feed bytes through a reader backed by a
// lambda instead of a file.
class TestTextFields : public QObject {
    Q_OBJECT

private slots:
    void spans_data() {
        QTest::addColumn<QByteArray>("copybook");
        QTest::addColumn<QByteArray>("spans");
        // Offsets add up over the numbers left out: ID packs 6 digits and a sign into 4 bytes, so
        // NAME is at 4. N takes 2 bytes, Z 3 and F 8, which puts CITY at 14 + 2 + 3 + 8 = 27.
        QTest::newRow("numbers of every usage left out")
            << QByteArray("01 R.\n 05 ID PIC 9(6) COMP-3.\n 05 NAME PIC X(10).\n"
                          " 05 N PIC S9(4) COMP.\n 05 Z PIC 9(3).\n 05 F COMP-2.\n"
                          " 05 CITY PIC A(5).\n")
            << QByteArray("4+10 27+5");
        QTest::newRow("edited items are text")
            << QByteArray("01 R.\n 05 AMOUNT PIC $$$,$$9.99.\n 05 CODE PIC XX/XX.\n")
            << QByteArray("0+10 10+5");
        // An occurrence is 2 bytes of text and 2 packed bytes, so K repeats every 4 bytes.
        QTest::newRow("each occurrence of a table")
            << QByteArray("01 R.\n 05 T OCCURS 3.\n  10 K PIC X(2).\n  10 V PIC S9(3) COMP-3.\n")
            << QByteArray("0+2 4+2 8+2");
        // Only K(1) is certain to exist, at 1 for 3 bytes. AFTER is present in every record but
        // moves with the count, so it has no fixed span.
        QTest::newRow("a DEPENDING ON table's least occurrences, nothing after it")
            << QByteArray("01 R.\n 05 C PIC 9.\n 05 T OCCURS 1 TO 4 DEPENDING ON C.\n"
                          "  10 K PIC X(3).\n 05 AFTER PIC X(4).\n")
            << QByteArray("1+3");
        QTest::newRow("a table that may be empty")
            << QByteArray("01 R.\n 05 C PIC 9.\n 05 T OCCURS 0 TO 4 DEPENDING ON C.\n"
                          "  10 K PIC X(3).\n")
            << QByteArray();
        // B covers the same four bytes as A, so it adds no span and does not push C beyond offset
        // 4.
        QTest::newRow("a REDEFINES left out, the item it redefines kept")
            << QByteArray("01 R.\n 05 A PIC X(4).\n 05 B REDEFINES A.\n  10 B1 PIC X(2).\n"
                          "  10 B2 PIC S9(3) COMP-3.\n 05 C PIC X(2).\n")
            << QByteArray("0+4 4+2");
    }
    // Where a record's text lies: its characters, never the bytes of numbers.
    void spans() {
        QFETCH(QByteArray, copybook);
        QFETCH(QByteArray, spans);
        QCOMPARE(shown(text_spans(layout_of(copybook.constData()), 0)), spans);
    }

    void text_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("whole");
        // 01 R: NAME X(4), a packed number of 2 bytes, CITY X(3): 9 bytes.
        QTest::newRow("fields apart by a space, records by a line feed, blanks cut")
            << QByteArray::fromHex("C1C24040"
                                   "123C"
                                   "C3C4C5"
                                   "C6404000"
                                   "999D"
                                   "FFFFFF")
            << 1000 << QByteArray::fromHex("C1C240C3C4C525C625") << true;
        QTest::newRow("a record of blank fields is an empty line")
            << QByteArray::fromHex("40404040"
                                   "001C"
                                   "404040"
                                   "C1C1C1C1"
                                   "001C"
                                   "C2C2C2")
            << 1000 << QByteArray::fromHex("25C1C1C1C140C2C2C225") << true;
        // The first record gives 4 + 1 + 3 + 1 = 9 bytes, already past the limit of 3, yet its
        // line is kept entire. The second record is not added, and the text is marked as not
        // whole.
        QTest::newRow("stops past the limit")
            << QByteArray::fromHex("C1C1C1C1"
                                   "001C"
                                   "C2C2C2"
                                   "C1C1C1C1"
                                   "001C"
                                   "C2C2C2")
            << 3 << QByteArray::fromHex("C1C1C1C140C2C2C225") << false;
        // Two of nine bytes remain for the second record. Since a whole record came before, this
        // ends the text instead of throwing.
        QTest::newRow("a record cut short ends the text before it")
            << QByteArray::fromHex("C1C1C1C1"
                                   "001C"
                                   "C2C2C2"
                                   "C1C1")
            << 1000 << QByteArray::fromHex("C1C1C1C140C2C2C225") << false;
    }
    // The text of the first records, one a line.
    void text() {
        QFETCH(QByteArray, data);
        QFETCH(int, limit);
        QFETCH(QByteArray, text);
        QFETCH(bool, whole);
        const Layout layout =
            layout_of("01 R.\n 05 NAME PIC X(4).\n 05 N PIC S9(3) COMP-3.\n 05 CITY PIC X(3).\n");
        // The lambda holds this position by reference and advances it, so it has to outlive the
        // reader.
        std::size_t at = 0;
        RecordReader reader(
            [&](char* out, std::size_t want) {
                // Never copies beyond the data; once the data is used up this gives 0, which tells
                // the reader that the input has ended.
                const std::size_t n = std::min(want, std::size_t(data.size()) - at);
                std::memcpy(out, data.constData() + at, n);
                at += n;
                return n;
            },
            Framing::fixed, 9);
        const RecordText got = text_of_records(reader, text_spans(layout, 0), std::size_t(limit));
        // Compared as hex so that a mismatch shows readable EBCDIC bytes.
        QCOMPARE(QByteArray::fromStdString(got.bytes).toHex(), text.toHex());
        QCOMPARE(got.whole, whole);
    }

    // A file that holds not one whole record fails as its conversion would.
    void no_whole_record() {
        const Layout layout = layout_of("01 R.\n 05 NAME PIC X(4).\n");
        RecordReader reader(
            [](char* out, std::size_t) {
                // Static, so the lambda remembers between calls that it has handed out its byte:
                // one byte of a 4-byte record, then the end of input.
                static bool given = false;
                if (given)
                    return std::size_t{0};
                given = true;
                out[0] = '\xC1';
                return std::size_t{1};
            },
            Framing::fixed, 4);
        // The call must throw rather than return an empty text; the cast discards a result that is
        // not needed.
        QVERIFY_THROWS_EXCEPTION(FramingError,
                                 (void)text_of_records(reader, text_spans(layout, 0), 100));
    }
};

QTEST_APPLESS_MAIN(TestTextFields)
#include "test_text_fields.moc"
