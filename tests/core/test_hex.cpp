#include "core/hex.h"

#include <QTest>

using namespace quorvex;

namespace {
std::string bytes(const QByteArray& b) {
    return std::string(b.constData(), size_t(b.size()));
}
QByteArray q(const std::string& s) {
    return QByteArray(s.data(), qsizetype(s.size()));
}
} // namespace

class TestHex : public QObject {
    Q_OBJECT

private slots:
    void to_hex_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("group");
        QTest::addColumn<QByteArray>("sep");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("empty") << QByteArray() << 2 << QByteArray(" ") << QByteArray();
        QTest::newRow("one byte") << QByteArray("\x0A") << 2 << QByteArray(" ") << QByteArray("0a");
        QTest::newRow("defaults") << QByteArray("\xC1\xC2\xF0") << 2 << QByteArray(" ")
                                  << QByteArray("c1 c2 f0");
        QTest::newRow("group 4") << QByteArray("\xDE\xAD\xBE\xEF") << 4 << QByteArray(" ")
                                 << QByteArray("dead beef");
        QTest::newRow("group 3 hyphen")
            << QByteArray("\xDE\xAD\xBE") << 3 << QByteArray("-") << QByteArray("dea-dbe");
        QTest::newRow("group 1 empty sep")
            << QByteArray("\x01\xFF") << 1 << QByteArray() << QByteArray("01ff");
        QTest::newRow("group past end")
            << QByteArray("\x01\x02") << 8 << QByteArray(":") << QByteArray("0102");
        QTest::newRow("long sep") << QByteArray("\xAB\xCD") << 2 << QByteArray(", ")
                                  << QByteArray("ab, cd");
    }
    void to_hex() {
        QFETCH(QByteArray, input);
        QFETCH(int, group);
        QFETCH(QByteArray, sep);
        QFETCH(QByteArray, expected);
        QCOMPARE(q(quorvex::to_hex(bytes(input), group, bytes(sep))), expected);
    }

    void hexdump_layout() {
        QCOMPARE(q(hexdump("")), QByteArray());
        std::string sixteen;
        for (int i = 0; i < 16; ++i)
            sixteen.push_back(char(0x41 + i));
        const QByteArray one = q(hexdump(sixteen));
        QCOMPARE(one.size(), 76);
        QCOMPARE(one, QByteArray("00000000  41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50   "
                                 "ABCDEFGHIJKLMNOP"));
        const QByteArray two = q(hexdump(sixteen + "\x7E"));
        const QList<QByteArray> lines = two.split('\n');
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[1], QByteArray("00000010  7E") + QByteArray(46, ' ') + "  ~");
        QCOMPARE(lines[1].indexOf('~'), 60);
    }

    void hexdump_characters() {
        std::string all;
        for (int b = 0; b < 256; ++b)
            all.push_back(char(b));
        const QList<QByteArray> lines = q(hexdump(all)).split('\n');
        QCOMPARE(lines.size(), 16);
        QByteArray chars;
        for (const QByteArray& line : lines) {
            QCOMPARE(line.size(), 76);
            chars += line.mid(60);
        }
        for (int b = 0; b < 256; ++b)
            QCOMPARE(chars[b], (b >= 0x20 && b <= 0x7E) ? char(b) : '.');
        QCOMPARE(lines[15].left(8), QByteArray("000000F0"));
        QCOMPARE(lines[15].mid(10, 47),
                 QByteArray("F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF"));
    }

    void hexdump_width_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("1") << 1
                           << QByteArray("00000000  41   A\n00000001  42   B\n00000002  43   C");
        QTest::newRow("2") << 2 << QByteArray("00000000  41 42   AB\n00000002  43      C");
        QTest::newRow("8") << 8 << QByteArray("00000000  41 42 43                  ABC");
    }
    void hexdump_width() {
        QFETCH(int, width);
        QFETCH(QByteArray, expected);
        QCOMPARE(q(hexdump("ABC", width)), expected);
    }
};

QTEST_APPLESS_MAIN(TestHex)
#include "test_hex.moc"
