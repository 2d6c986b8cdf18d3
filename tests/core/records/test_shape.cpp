/*
 * Checks how the items of a COBOL record are placed, measured and described when OCCURS DEPENDING
 * ON counts make its length vary. Small copybooks are parsed into a Layout, a RecordShape is built
 * over the layout's first record, and ASCII sample records are turned into EBCDIC before the shape
 * reads them. Evaluating a record fills a Shape, which has to happen before the form is asked
 * where an item lies or what is wrong with a count. Measuring takes the bytes directly and throws
 * on a count out of range, where evaluating only records it.
 */
#include "core/records/copybook.h"
#include "core/records/shape.h"
#include "tests/support/ebcdic_text.h"

#include <QTest>

using namespace quorvex::records;

namespace {

// Free format lets the copybook literals start in the first column, without the sequence and
// indicator areas of fixed-format COBOL.
Layout layout_of(const char* copybook) {
    CopybookOptions o;
    o.free_format = true;
    return parse_copybook(copybook, "T.cpy", o);
}

// Every occurrence of every elementary item under `item`, as "NAME(1,2)@3" for a place (offset
// from 0), "NAME(4)-" past a count, "NAME?" without a place and "NAME!" cut off by the end.
void describe(const RecordShape& form, const Shape& shape, std::uint32_t item,
              std::vector<std::uint32_t>& subscripts, QStringList& out) {
    const Item& it = form.layout().items[item];
    // Walks to the maximum rather than the record's count, so occurrences past the count are
    // listed too: FLAT with count 2 still yields T(3)-.
    const std::uint32_t n = it.is_table ? it.occurs_max : 1;
    for (std::uint32_t k = 0; k < n; ++k) {
        // Pushed before descending, so items inside a group see the subscripts of the tables
        // around them, outermost first.
        if (it.is_table)
            subscripts.push_back(k);
        if (it.is_group) {
            // Items lie in one flat list, parents before children, and end is the index just past
            // an item's last descendant. Stepping to end therefore moves to the next sibling: with
            // R at index 0 in NESTED, O is 2 and ends at 6, so the loop visits K, T and M at 3, 4
            // and 5.
            for (std::uint32_t c = item + 1; c < it.end; c = form.layout().items[c].end)
                describe(form, shape, c, subscripts, out);
        } else {
            QString name = QString::fromStdString(it.name);
            if (!subscripts.empty()) {
                QStringList subs;
                // Subscripts are held from 0 and printed from 1, as COBOL counts them.
                for (const std::uint32_t s : subscripts)
                    subs << QString::number(s + 1);
                name += QLatin1Char('(') + subs.join(u',') + QLatin1Char(')');
            }
            const Location at = form.locate(shape, item, subscripts);
            // The offset is printed only for a placed item; the other outcomes print a mark alone.
            switch (at.where) {
            case Location::Where::placed:
                out << name + QLatin1Char('@') + QString::number(at.offset);
                break;
            case Location::Where::past_count:
                out << name + QLatin1Char('-');
                break;
            case Location::Where::unknown:
                out << name + QLatin1Char('?');
                break;
            case Location::Where::cut_off:
                out << name + QLatin1Char('!');
                break;
            }
        }
        // Undoes the push, so the caller gets the list back as it passed it; places() relies on
        // this by sharing one list between sibling items.
        if (it.is_table)
            subscripts.pop_back();
    }
}

// With a count of n, T starts at 1, AFTER at 1 + n, and the record is 3 + n bytes long.
const char* const FLAT = R"(01 R.
  05 N PIC 9.
  05 T PIC X OCCURS 1 TO 3 DEPENDING ON N.
  05 AFTER PIC X(2).
)";

// An ODO inside a group under another OCCURS: every occurrence is as long as the count makes it.
const char* const NESTED = R"(01 R.
  05 N PIC 9.
  05 O OCCURS 2.
     10 K PIC X.
     10 T PIC X OCCURS 1 TO 3 DEPENDING ON N.
     10 M PIC X.
  05 AFTER PIC X.
)";

// A variable table of variable occurrences.
const char* const TWICE = R"(01 R.
  05 N1 PIC 9.
  05 N2 PIC 9.
  05 O OCCURS 0 TO 2 DEPENDING ON N1.
     10 T PIC X OCCURS 1 TO 3 DEPENDING ON N2.
  05 AFTER PIC X.
)";

} // namespace

// Qt Test runs the private slots as test functions. A slot whose name ends in _data fills the
// table for the slot of the same name, which then runs once for each row.
class TestShape : public QObject {
    Q_OBJECT

private slots:
    // Where each occurrence lies by the record's counts: a valid count places what follows by its
    // value; a count out of range or no number leaves its table and all it places without a
    // place; a record that ends before its count has them past its end.
    void places_data() {
        QTest::addColumn<QByteArray>("copybook");
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("places");
        QTest::addColumn<int>("length"); // -1 for none

        // The count 2 puts AFTER at 1 + 2 = 3 and makes the length 3 + 2 = 5.
        QTest::newRow("a valid count")
            << QByteArray(FLAT) << QByteArray("2ABEF") << "N@0 T(1)@1 T(2)@2 T(3)- AFTER@3" << 5;
        QTest::newRow("the count at its minimum")
            << QByteArray(FLAT) << QByteArray("1AEF") << "N@0 T(1)@1 T(2)- T(3)- AFTER@2" << 4;
        QTest::newRow("the count at its maximum")
            << QByteArray(FLAT) << QByteArray("3ABCEF") << "N@0 T(1)@1 T(2)@2 T(3)@3 AFTER@4" << 6;
        // N keeps its place because no count comes before it; the bad count takes the place from T
        // and from AFTER behind it.
        QTest::newRow("a count below the range")
            << QByteArray(FLAT) << QByteArray("0ABCEF") << "N@0 T(1)? T(2)? T(3)? AFTER?" << -1;
        QTest::newRow("a count past the maximum")
            << QByteArray(FLAT) << QByteArray("5ABCEF") << "N@0 T(1)? T(2)? T(3)? AFTER?" << -1;
        QTest::newRow("a count that is no number")
            << QByteArray(FLAT) << QByteArray(" ABCEF") << "N@0 T(1)? T(2)? T(3)? AFTER?" << -1;
        // N is still at 0 although the record has no bytes: its place comes from the layout, not
        // from the data being there.
        QTest::newRow("a record that ends before its count")
            << QByteArray(FLAT) << QByteArray() << "N@0 T(1)! T(2)! T(3)! AFTER!" << -1;
        // One occurrence of O is 1 + 2 + 1 = 4 bytes, so K(2) lies at 1 + 4 = 5 and AFTER at 1 + 2
        // * 4 = 9.
        QTest::newRow("nested, a valid count")
            << QByteArray(NESTED) << QByteArray("2KABMKABMZ")
            << "N@0 K(1)@1 T(1,1)@2 T(1,2)@3 T(1,3)- M(1)@4 K(2)@5 T(2,1)@6 T(2,2)@7 T(2,3)- "
               "M(2)@8 AFTER@9"
            << 10;
        QTest::newRow("nested, the count at its maximum")
            << QByteArray(NESTED) << QByteArray("3KABCMKABCMZ")
            << "N@0 K(1)@1 T(1,1)@2 T(1,2)@3 T(1,3)@4 M(1)@5 K(2)@6 T(2,1)@7 T(2,2)@8 T(2,3)@9 "
               "M(2)@10 AFTER@11"
            << 12;
        // K(1) comes before the first variable table and stays placed. K(2) does not, since its
        // offset needs the length of the first occurrence of O.
        QTest::newRow("nested, a count past the maximum")
            << QByteArray(NESTED) << QByteArray("4KABCMKABCMZ")
            << "N@0 K(1)@1 T(1,1)? T(1,2)? T(1,3)? M(1)? K(2)? T(2,1)? T(2,2)? T(2,3)? M(2)? AFTER?"
            << -1;
        // Both counts are 2, so an occurrence of O takes 2 bytes; the two start at 2 and 4, and
        // AFTER follows at 2 + 2 * 2 = 6.
        QTest::newRow("a variable table of variable occurrences")
            << QByteArray(TWICE) << QByteArray("22ABCDZ")
            << "N1@0 N2@1 T(1,1)@2 T(1,2)@3 T(1,3)- T(2,1)@4 T(2,2)@5 T(2,3)- AFTER@6" << 7;
        QTest::newRow("no occurrence of the outer table")
            << QByteArray(TWICE) << QByteArray("03Z")
            << "N1@0 N2@1 T(1,1)- T(1,2)- T(1,3)- T(2,1)- T(2,2)- T(2,3)- AFTER@2" << 3;
        // No occurrence holds the inner table, so its count moves nothing.
        QTest::newRow("the inner count out of range, the outer table empty")
            << QByteArray(TWICE) << QByteArray("09Z")
            << "N1@0 N2@1 T(1,1)- T(1,2)- T(1,3)- T(2,1)- T(2,2)- T(2,3)- AFTER@2" << 3;
        // The outer count is 1, so what lies in O(2) is past the count whatever the inner count
        // says. O(1) exists and holds the inner table, so the bad count 9 leaves its items and
        // AFTER without a place.
        QTest::newRow("the inner count out of range")
            << QByteArray(TWICE) << QByteArray("19ABCZ")
            << "N1@0 N2@1 T(1,1)? T(1,2)? T(1,3)? T(2,1)- T(2,2)- T(2,3)- AFTER?" << -1;
    }
    void places() {
        QFETCH(QByteArray, copybook);
        QFETCH(QByteArray, record);
        QFETCH(QString, places);
        QFETCH(int, length);
        const Layout layout = layout_of(copybook.constData());
        const RecordShape form(layout, 0);
        QVERIFY(form.varies());
        const std::string bytes = ebcdic_text(record.toStdString());
        Shape shape;
        form.evaluate(bytes, shape);
        QStringList found;
        std::vector<std::uint32_t> subscripts;
        // Starts at the first child of the 01 item, so that the record itself is not walked, and
        // steps from sibling to sibling by end.
        for (std::uint32_t c = form.layout().records[0].item + 1;
             c < layout.items[layout.records[0].item].end; c = layout.items[c].end)
            describe(form, shape, c, subscripts, found);
        QCOMPARE(found.join(u' '), places);
        // The length is read only when the shape has one; otherwise -1 stands for none, as in the
        // rows.
        QCOMPARE(shape.has_length() ? int(shape.length()) : -1, length);
    }

    // A shape kept from one record to the next places each anew when its counts differ, and
    // only then.
    void kept_between_records() {
        const Layout layout = layout_of(FLAT);
        const RecordShape form(layout, 0);
        Shape shape;
        // AFTER is declared last in FLAT and so is the last item. If that stops being true, the
        // check below ends the test before a wrong index is located.
        const std::uint32_t after = layout.items.back().name == "AFTER"
                                        ? static_cast<std::uint32_t>(layout.items.size() - 1)
                                        : no_item;
        QVERIFY(after != no_item);
        form.evaluate(ebcdic_text("2ABEF"), shape);
        QVERIFY(shape.changed());
        QCOMPARE(form.locate(shape, after, {}).offset, std::size_t{3});
        // The text differs but the count is still 2, so the shape reports no change and the places
        // stay.
        form.evaluate(ebcdic_text("2XYGH"), shape);
        QVERIFY(!shape.changed());
        QCOMPARE(form.locate(shape, after, {}).offset, std::size_t{3});
        form.evaluate(ebcdic_text("3ABCEF"), shape);
        QVERIFY(shape.changed());
        QCOMPARE(form.locate(shape, after, {}).offset, std::size_t{4});
        // A count out of range must drop the earlier place of AFTER, and the valid count after it
        // must bring a place back: 1 + 1 = 2.
        form.evaluate(ebcdic_text("5ABCEF"), shape);
        QCOMPARE(form.locate(shape, after, {}).where, Location::Where::unknown);
        form.evaluate(ebcdic_text("1AEF"), shape);
        QCOMPARE(form.locate(shape, after, {}).offset, std::size_t{2});
    }

    // What is wrong with a count, in the words the writer and the tab use.
    void counts_described_data() {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QByteArray>("words");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("decoded");

        QTest::newRow("past the maximum")
            << QByteArray("5ABCEF") << QByteArray("the count of R.T is 5, outside 1 to 3")
            << int(Count::State::outside) << true;
        QTest::newRow("below the minimum")
            << QByteArray("0ABCEF") << QByteArray("the count of R.T is 0, outside 1 to 3")
            << int(Count::State::outside) << true;
        // Shares the state of a count out of range; only the decoded flag tells the two apart.
        QTest::newRow("no number") << QByteArray(" ABCEF")
                                   << QByteArray("the count of R.T is no whole number, outside 1 "
                                                 "to 3")
                                   << int(Count::State::outside) << false;
        QTest::newRow("valid") << QByteArray("3ABCEF") << QByteArray() << int(Count::State::valid)
                               << true;
        // A missing count gets no words: it is reported through cut_off(), not as a count out of
        // range.
        QTest::newRow("missing") << QByteArray() << QByteArray() << int(Count::State::missing)
                                 << false;
    }
    void counts_described() {
        QFETCH(QByteArray, record);
        QFETCH(QByteArray, words);
        QFETCH(int, state);
        QFETCH(bool, decoded);
        const Layout layout = layout_of(FLAT);
        const RecordShape form(layout, 0);
        const std::string bytes = ebcdic_text(record.toStdString());
        Shape shape;
        form.evaluate(bytes, shape);
        // FLAT has a single DEPENDING ON table, so its count is the first one.
        QCOMPARE(int(shape.counts().at(0).state), state);
        QCOMPARE(shape.counts().at(0).decoded, decoded);
        // A count out of range makes the record neither whole nor cut off, so both checks expect
        // false for it.
        QCOMPARE(shape.whole(), state == int(Count::State::valid));
        QCOMPARE(shape.cut_off(), state == int(Count::State::missing));
        QCOMPARE(QByteArray::fromStdString(form.describe_counts(shape, bytes)), words);
    }

    // Fixed records that DEPENDING ON varies are measured from their first bytes; a count the
    // bytes end before counts as the longest, one out of range stops with its field and bytes.
    void measure_data() {
        QTest::addColumn<QByteArray>("copybook");
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("length");
        QTest::addColumn<QByteArray>("failure");

        QTest::newRow("flat") << QByteArray(FLAT) << QByteArray("2ABEF") << 5 << QByteArray();
        // With count 1 an occurrence of O is 3 bytes: 1 + 2 * 3 + 1 = 8.
        QTest::newRow("nested") << QByteArray(NESTED) << QByteArray("1KAMKAMZ") << 8
                                << QByteArray();
        // Two occurrences of three bytes after the two counts, then AFTER: 2 + 2 * 3 + 1 = 9.
        QTest::newRow("variable occurrences")
            << QByteArray(TWICE) << QByteArray("23ABCDEFZ") << 9 << QByteArray();
        // Without a count to read, T is taken at its maximum: 1 + 3 + 2 = 6.
        QTest::newRow("the bytes end before the count")
            << QByteArray(FLAT) << QByteArray() << 6 << QByteArray();
        // Here measure throws before a length can be compared, so the message is what the row
        // checks. The byte f7 is the digit 7 in EBCDIC.
        QTest::newRow("out of range")
            << QByteArray(NESTED) << QByteArray("7") << 0
            << QByteArray("R.N at byte 0 of the record (bytes f7): the count of R.O.T is 7, "
                          "outside 1 to 3");
    }
    void measure() {
        QFETCH(QByteArray, copybook);
        QFETCH(QByteArray, head);
        QFETCH(int, length);
        QFETCH(QByteArray, failure);
        const Layout layout = layout_of(copybook.constData());
        const RecordShape form(layout, 0);
        Shape shape;
        try {
            // A row that expects a failure must not get past this call, hence the check that
            // follows. A row that expects none but throws fails in the handler, where the message
            // is compared with empty text.
            QCOMPARE(int(form.measure(ebcdic_text(head.toStdString()), shape)), length);
            QVERIFY(failure.isEmpty());
        } catch (const ValueError& e) {
            QCOMPARE(QByteArray(e.what()), failure);
        }
    }

    // The lengths and whether the record varies come from the layout alone.
    void lengths_data() {
        QTest::addColumn<QByteArray>("copybook");
        QTest::addColumn<bool>("varies");
        QTest::addColumn<int>("shortest");
        QTest::addColumn<int>("longest");

        // The bounds use the least and greatest count: 1 + 1 + 2 = 4 and 1 + 3 + 2 = 6.
        QTest::newRow("flat") << QByteArray(FLAT) << true << 4 << 6;
        // The inner table's range counts once for each occurrence of O: 1 + 2 * 3 + 1 = 8 and 1 +
        // 2 * 5 + 1 = 12.
        QTest::newRow("nested") << QByteArray(NESTED) << true << 8 << 12;
        // An OCCURS without DEPENDING ON does not make a record vary, so both lengths are 3 * 2 =
        // 6.
        QTest::newRow("fixed") << QByteArray("01 R.\n  05 A PIC X(3) OCCURS 2.\n") << false << 6
                               << 6;
    }
    void lengths() {
        QFETCH(QByteArray, copybook);
        QFETCH(bool, varies);
        QFETCH(int, shortest);
        QFETCH(int, longest);
        const Layout layout = layout_of(copybook.constData());
        const RecordShape form(layout, 0);
        QCOMPARE(form.varies(), varies);
        QCOMPARE(int(form.min_length()), shortest);
        QCOMPARE(int(form.max_length()), longest);
    }
};

// Runs the tests without creating an application object. The moc output is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(TestShape)
#include "test_shape.moc"
