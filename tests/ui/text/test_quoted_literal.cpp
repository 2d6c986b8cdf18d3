/*
 * Pins down how quoted_literal() renders a UTF-32 string as a quoted, escaped literal. Each row of
 * renders_data() pairs an input with the exact text expected, and renders() runs once per row. The
 * rows cover the choice of quote, short escapes such as \n, and hex escapes of two, four or eight
 * digits.
 */
#include "ui/text/quoted_literal.h"

#include <QMetaType>
#include <QTest>

#include <string>

// Lets std::u32string travel through QTest's data table, which stores cells by meta type.
Q_DECLARE_METATYPE(std::u32string)

class TestQuotedLiteral : public QObject {
    Q_OBJECT

private slots:
    void renders_data();
    void renders();
};

void TestQuotedLiteral::renders_data() {
    QTest::addColumn<std::u32string>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << std::u32string() << QStringLiteral("''");
    QTest::newRow("plain") << std::u32string(U"Hello") << QStringLiteral("'Hello'");
    // Double quotes enclose the text only when it has an apostrophe and no double quote; with
    // both, as in the next row, the apostrophe is escaped instead.
    QTest::newRow("apostrophe only") << std::u32string(U"it's") << QStringLiteral("\"it's\"");
    QTest::newRow("both quotes") << std::u32string(U"it's \"x\"")
                                 << QStringLiteral("'it\\'s \"x\"'");
    QTest::newRow("double quote only")
        << std::u32string(U"say \"hi\"") << QStringLiteral("'say \"hi\"'");
    QTest::newRow("backslash") << std::u32string(U"a\\b") << QStringLiteral("'a\\\\b'");
    QTest::newRow("tab and line feed") << std::u32string(U"a\tb\n") << QStringLiteral("'a\\tb\\n'");
    QTest::newRow("carriage return") << std::u32string(U"\r\n") << QStringLiteral("'\\r\\n'");
    // The explicit length is needed because the leading NUL would otherwise end the string at once
    // and leave it empty.
    QTest::newRow("NUL, VT, FF, DEL")
        << std::u32string(U"\0\v\f\x7f", 4) << QStringLiteral("'\\x00\\x0b\\x0c\\x7f'");
    QTest::newRow("e acute then NEL")
        << std::u32string(U"\u00e9\u0085") << QStringLiteral("'\u00e9\\x85'");
    QTest::newRow("no-break space and soft hyphen")
        << std::u32string(U"\u00a0\u00ad") << QStringLiteral("'\\xa0\\xad'");
    QTest::newRow("space stays") << std::u32string(U" a ") << QStringLiteral("' a '");
    QTest::newRow("line separator") << std::u32string(U"\u2028") << QStringLiteral("'\\u2028'");
    QTest::newRow("paragraph separator and ideographic space")
        << std::u32string(U"\u2029\u3000") << QStringLiteral("'\\u2029\\u3000'");
    QTest::newRow("zero width space and BOM")
        << std::u32string(U"\u200b\ufeff") << QStringLiteral("'\\u200b\\ufeff'");
    QTest::newRow("private use") << std::u32string(U"\ue000") << QStringLiteral("'\\ue000'");
    QTest::newRow("unassigned") << std::u32string(U"\u0378") << QStringLiteral("'\\u0378'");
    QTest::newRow("lone surrogate")
        << std::u32string(1, char32_t{0xD800}) << QStringLiteral("'\\ud800'");
    QTest::newRow("tag above the BMP is one escape")
        << std::u32string(U"\U000E0001") << QStringLiteral("'\\U000e0001'");
    QTest::newRow("noncharacter at the top")
        << std::u32string(U"\U0010FFFF") << QStringLiteral("'\\U0010ffff'");
    // One char32_t in the input, but two UTF-16 units in the expected QString.
    QTest::newRow("printable above the BMP is itself")
        << std::u32string(U"\U0001F600") << QStringLiteral("'\U0001F600'");
    QTest::newRow("replacement character, symbols, marks")
        << std::u32string(U"\ufffd\u20ac\u0301\u05d0")
        << QStringLiteral("'\ufffd\u20ac\u0301\u05d0'");
}

void TestQuotedLiteral::renders() {
    QFETCH(std::u32string, text);
    QFETCH(QString, expected);
    QCOMPARE(quoted_literal(text), expected);
}

QTEST_APPLESS_MAIN(TestQuotedLiteral)
#include "test_quoted_literal.moc"
