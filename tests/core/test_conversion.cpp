/*
 * Checks the conversions between EBCDIC code pages, text and other encodings, and the reading of
 * typed hex, against fixed bytes and exact error messages. Each table-driven slot has a partner
 * ending in _data, which Qt Test calls first to fill the rows that the slot then fetches one at a
 * time. A row runs its call through outcome(), which turns either the bytes or the failure into
 * one string, and expected() builds the matching string from the row. Where a conversion has both
 * a full form and a bytes-only form, the same row goes through both. The slots keep no state in
 * the class, but they rely on initTestCase having settled which kernel set is under test.
 */
#include "core/charset.h"
#include "core/conversion.h"
#include "core/hex.h"

#include <QTest>

#include "kernel_sets.h"

using namespace quorvex;

namespace {

// QString to code points, a lone surrogate kept as one.
Text text_of(const QString& s) {
    Text t;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t u = s[i].unicode();
        // The bound is tested before s[i + 1] is read, so a high surrogate at the very end falls
        // through and is kept as it is. U+1F600 arrives as D83D DE00 and leaves as one element,
        // with ++i stepping over the second unit. Without that step the low half would be added
        // again as a character of its own.
        if (QChar::isHighSurrogate(u) && i + 1 < s.size() && s[i + 1].isLowSurrogate())
            t.push_back(QChar::surrogateToUcs4(u, s[++i].unicode()));
        else
            t.push_back(u);
    }
    return t;
}

// The size is passed along, so a zero byte inside the array would not cut the string short.
std::string str(const QByteArray& b) {
    return std::string(b.constData(), size_t(b.size()));
}
// Gives UTF-8, which leaves the ASCII codec and mode names of the rows unchanged.
std::string str(const QString& s) {
    return s.toStdString();
}
// The hex columns are compared as strings, so rows must be typed just as to_hex prints by default:
// lower case, two digits a byte, single spaces between.
QString hex_of(const Bytes& b) {
    return QString::fromStdString(to_hex(b));
}
// Not QString::fromUcs4, which drops a leading U+FEFF.
QString qstr(const Text& t) {
    // Undoes text_of: a code point above U+FFFF becomes two UTF-16 units again, and a lone
    // surrogate stays one unit.
    QString s;
    for (const char32_t c : t)
        s += QStringView(QChar::fromUcs4(c));
    return s;
}

// What a call gives, to compare with expected(): the hex of its bytes, or its failure's message.
template <typename Call>
QString outcome(Call&& call) {
    // The call has to run inside the try, which is why callers hand over a lambda and not a
    // finished result. Only ConversionError becomes a string; another exception type passes
    // through and is not taken for an expected failure. The prefix keeps a message from ever
    // matching hex, and a success with no bytes gives the empty string.
    try {
        return hex_of(call());
    } catch (const ConversionError& e) {
        return "failure: " + QString::fromUtf8(e.what());
    }
}

// An empty error is what marks a row as a success. A row with both columns empty therefore demands
// a call that succeeds and gives zero bytes, not one that fails.
QString expected(const QString& hex, const QString& error) {
    return error.isEmpty() ? hex : "failure: " + error;
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order declared. A
// slot whose name ends in _data is not a test itself but feeds the slot that has the rest of its
// name, so the two must be renamed together.
class TestConversion : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the other slots. A skip or a failure here stops the whole class, so no
    // result is reported for a kernel set that was asked for but not used.
    void initTestCase() {
        if (const auto forced = forced_set()) {
            if (!runs_set(*forced))
                QSKIP("this CPU cannot run the kernel set forced");
            // Makes sure the forced set is the one picked. Without this, a run meant for one set
            // could pass while exercising another.
            QCOMPARE(std::string(detail::best_kernels().name), *forced);
        }
    }

    // Error rows leave the text column empty because the slot looks at it only on success.
    void ebcdic_to_text_data() {
        // Column names and types must agree with the QFETCH lines of the slot, and cells are
        // streamed in column order. Qt reads a plain literal as a UTF-8 QString, so the byte cells
        // need an explicit QByteArray to match their column.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("text");  // expected decoded text
        QTest::addColumn<QString>("hex");   // expected target bytes
        QTest::addColumn<QString>("error"); // expected message, empty on success

        // The plain path: 0xC8 is H in cp037, which ASCII writes as 48, and the other four bytes
        // follow in the same way.
        QTest::newRow("hello") << QByteArray("\xC8\xC5\xD3\xD3\xD6") << "cp037"
                               << "ascii"
                               << "strict"
                               << "HELLO"
                               << "48 45 4c 4c 4f"
                               << "";
        QTest::newRow("AB") << QByteArray("\xC1\xC2") << "cp037"
                            << "utf-8"
                            << "strict"
                            << "AB"
                            << "41 42"
                            << "";
        // 0xC1 decodes to A and 0x42 to U+00E2, which is past 7F. Under strict the one bad
        // character fails the whole call, so A is not returned on its own.
        QTest::newRow("ascii strict") << QByteArray("\xC1\x42") << "cp037"
                                      << "ascii"
                                      << "strict"
                                      << ""
                                      << ""
                                      << "Target encode failed: 'ascii' cannot encode character "
                                         "U+00E2 at position 1: outside the 7-bit range";
        // The text is the decoded EBCDIC, taken before the target encoding. It keeps U+00E2 even
        // though the bytes carry 3f, a question mark, in its place.
        QTest::newRow("ascii replace") << QByteArray("\xC1\x42") << "cp037"
                                       << "ascii"
                                       << "replace"
                                       << "A\u00E2"
                                       << "41 3f"
                                       << "";
        // The character is dropped from the bytes but still stands in the text, so the two can
        // differ in length.
        QTest::newRow("ascii ignore") << QByteArray("\xC1\x42") << "cp037"
                                      << "ascii"
                                      << "ignore"
                                      << "A\u00E2"
                                      << "41"
                                      << "";
        // In cp037 0x9F is the currency sign U+00A4. The cp1140 rows further down read the same
        // byte as the euro, so the pair would show up a mix-up of the two tables.
        QTest::newRow("latin-1 strict") << QByteArray("\xC1\x42\x9F") << "cp037"
                                        << "latin-1"
                                        << "strict"
                                        << "A\u00E2\u00A4"
                                        << "41 e2 a4"
                                        << "";
        // Line feed (0x25) and next line (0x15) must stay two different characters. Folding both
        // into a newline would lose the difference on the way back.
        QTest::newRow("lf and nel latin-1") << QByteArray("\x25\x15") << "cp037"
                                            << "latin-1"
                                            << "strict"
                                            << "\n\u0085"
                                            << "0a 85"
                                            << "";
        // U+0085 is a single byte in latin-1 but lies above 7F, so UTF-8 needs two bytes for it.
        QTest::newRow("nel utf-8") << QByteArray("\x15") << "cp037"
                                   << "utf-8"
                                   << "strict"
                                   << "\u0085"
                                   << "c2 85"
                                   << "";
        // The line feed at position 0 fits into ASCII, so the failure has to name the second
        // character.
        QTest::newRow("nel ascii") << QByteArray("\x25\x15") << "cp037"
                                   << "ascii"
                                   << "strict"
                                   << ""
                                   << ""
                                   << "Target encode failed: 'ascii' cannot encode character "
                                      "U+0085 at position 1: outside the 7-bit range";
        // 0x41 is the Hebrew letter U+05D0 in cp424, while 0x70 has no character. The fault is
        // thus in the decoding half and carries its prefix, with a position counted in bytes.
        QTest::newRow("cp424 strict") << QByteArray("\x41\x70") << "cp424"
                                      << "utf-8"
                                      << "strict"
                                      << ""
                                      << ""
                                      << "EBCDIC decode failed: 'cp424' cannot decode byte 0x70 "
                                         "at position 1: no character is assigned to it";
        // The decode runs over everything before the encode, so its failure wins.
        QTest::newRow("decode before encode")
            << QByteArray("\x41\x70") << "cp424"
            << "ascii"
            << "strict"
            << ""
            << ""
            << "EBCDIC decode failed: 'cp424' cannot decode byte 0x70 at position 1: no "
               "character is assigned to it";
        // The decoder puts in U+FFFD, which UTF-8 can write as ef bf bd, so the encoder has
        // nothing left to replace.
        QTest::newRow("cp424 replace utf-8") << QByteArray("\x41\x70") << "cp424"
                                             << "utf-8"
                                             << "replace"
                                             << "\u05D0\uFFFD"
                                             << "d7 90 ef bf bd"
                                             << "";
        // Here the replacement happens twice: 0x70 decodes to U+FFFD, and as ASCII cannot hold
        // that either, the encoder turns it into 3f. The text shows the result of the first step
        // only.
        QTest::newRow("cp424 replace ascii") << QByteArray("\x40\x70") << "cp424"
                                             << "ascii"
                                             << "replace"
                                             << " \uFFFD"
                                             << "20 3f"
                                             << "";
        // The byte is dropped while decoding, so it is missing from the text as well. Compare the
        // ASCII ignore row, where the text keeps the character that the encoder drops.
        QTest::newRow("cp424 ignore") << QByteArray("\x40\x70\x40") << "cp424"
                                      << "latin-1"
                                      << "ignore"
                                      << "  "
                                      << "20 20"
                                      << "";
        QTest::newRow("cp290 strict") << QByteArray("\xC1\x57") << "cp290"
                                      << "utf-8"
                                      << "strict"
                                      << ""
                                      << ""
                                      << "EBCDIC decode failed: 'cp290' cannot decode byte 0x57 "
                                         "at position 1: no character is assigned to it";
        // As with ASCII, latin-1 has no U+FFFD, so the substitute for the unassigned byte becomes
        // a question mark.
        QTest::newRow("cp290 replace") << QByteArray("\x57") << "cp290"
                                       << "latin-1"
                                       << "replace"
                                       << "\uFFFD"
                                       << "3f"
                                       << "";
        QTest::newRow("euro 1140") << QByteArray("\x9F") << "cp1140"
                                   << "utf-8"
                                   << "strict"
                                   << "\u20AC"
                                   << "e2 82 ac"
                                   << "";
        // The euro lies above U+00FF, so the byte that decodes well in cp1140 still cannot reach
        // latin-1.
        QTest::newRow("euro 1140 latin-1") << QByteArray("\x9F") << "cp1140"
                                           << "latin-1"
                                           << "strict"
                                           << ""
                                           << ""
                                           << "Target encode failed: 'latin-1' cannot encode "
                                              "character U+20AC at position 0: outside the 8-bit "
                                              "range";
        // Empty input is a success with empty output, even under strict.
        QTest::newRow("empty") << QByteArray() << "cp037"
                               << "ascii"
                               << "strict"
                               << ""
                               << ""
                               << "";
        // The mixed pages: shifts give no characters, a pair gives one (or two), and each way a
        // run can break is named with its place in the bytes.
        QTest::newRow("cp930 pairs") << QByteArray("\x62\x0E\x44\x81\x44\x82\x0F\x63") << "cp930"
                                     << "utf-8"
                                     << "strict"
                                     << "a\u3042\u3044b"
                                     << "61 e3 81 82 e3 81 84 62"
                                     << "";
        // A second shift-out inside a run and a second shift-in outside one have no effect. Here
        // 0E 0E opens one run, 40 40 is the ideographic space U+3000, 0F 0F closes the run, and
        // the last 0E 0F is an empty run that gives nothing.
        QTest::newRow("cp930 shifts again and back")
            << QByteArray("\x0E\x0E\x40\x40\x0F\x0F\x0E\x0F") << "cp930"
            << "utf-8"
            << "strict"
            << "\u3000"
            << "e3 80 80"
            << "";
        // Byte 0 is the letter a and byte 1 the shift-out, so the pair stands at 2-3. The message
        // names both bytes, since neither is at fault alone.
        QTest::newRow("cp930 unassigned pair")
            << QByteArray("\x62\x0E\x41\xFF\x0F") << "cp930"
            << "utf-8"
            << "strict"
            << ""
            << ""
            << "EBCDIC decode failed: 'cp930' cannot decode bytes 0x41 0xff at positions 2-3: no "
               "character is assigned to them";
        // A bad pair counts as one character and gives one U+FFFD, not one for each byte.
        QTest::newRow("cp930 unassigned pair replace")
            << QByteArray("\x62\x0E\x41\xFF\x0F") << "cp930"
            << "utf-8"
            << "replace"
            << "a\uFFFD"
            << "61 ef bf bd"
            << "";
        // The shift-in at position 4 must not be taken as the second byte of the lead at position
        // 3. If it were, the run would stay open and the 0x62 after it would be read as
        // double-byte data.
        QTest::newRow("cp930 lead before shift-in")
            << QByteArray("\x0E\x44\x81\x44\x0F\x62") << "cp930"
            << "utf-8"
            << "strict"
            << ""
            << ""
            << "EBCDIC decode failed: 'cp930' cannot decode byte 0x44 at position 3: a double-byte "
               "character without its second byte";
        // This input is broken in two ways, a lead without its partner and a run never closed.
        // Strict reports the lead.
        QTest::newRow("cp930 lead at the end")
            << QByteArray("\x0E\x44\x81\x44") << "cp930"
            << "utf-8"
            << "strict"
            << ""
            << ""
            << "EBCDIC decode failed: 'cp930' cannot decode byte 0x44 at position 3: a double-byte "
               "character without its second byte";
        // The same bytes as the row above. After the good pair come two U+FFFD, in keeping with
        // the two faults: the lone lead and the missing shift-in.
        QTest::newRow("cp930 lead at the end replace") << QByteArray("\x0E\x44\x81\x44") << "cp930"
                                                       << "utf-8"
                                                       << "replace"
                                                       << "\u3042\uFFFD\uFFFD"
                                                       << "e3 81 82 ef bf bd ef bf bd"
                                                       << "";
        // The pair itself is sound, so the fault is put on the shift-out that opened the run, at
        // position 1, and not on the end of the input.
        QTest::newRow("cp930 open run")
            << QByteArray("\x62\x0E\x44\x81") << "cp930"
            << "utf-8"
            << "strict"
            << ""
            << ""
            << "EBCDIC decode failed: 'cp930' cannot decode byte 0x0e at position 1: a shift-out "
               "without its shift-in";
        // Ignoring the open run costs only the fault itself: the pairs already read from it are
        // kept.
        QTest::newRow("cp930 open run ignore") << QByteArray("\x62\x0E\x44\x81") << "cp930"
                                               << "utf-8"
                                               << "ignore"
                                               << "a\u3042"
                                               << "61 e3 81 82"
                                               << "";
        // U+3042 comes from bytes 1-2, yet it is the first character. An encoding failure counts
        // decoded characters, in which shifts have no place, whereas a decoding failure counts
        // bytes.
        QTest::newRow("cp930 target position counts characters")
            << QByteArray("\x0E\x44\x81\x0F\x62\x0E\x44\x82\x0F") << "cp930"
            << "latin-1"
            << "strict"
            << ""
            << ""
            << "Target encode failed: 'latin-1' cannot encode character U+3042 at position 0: "
               "outside the 8-bit range";
        // A mixed page can also have gaps among its single bytes. Outside a run 0x41 is judged
        // alone, so the message names one byte and not a pair.
        QTest::newRow("cp1399 unassigned byte")
            << QByteArray("\x81\x41") << "cp1399"
            << "utf-8"
            << "strict"
            << ""
            << ""
            << "EBCDIC decode failed: 'cp1399' cannot decode byte 0x41 at position 1: no character "
               "is assigned to it";
        // One pair may decode to two code points, here U+304B and the combining mark U+309A. Code
        // that sizes its output must not assume one character for each pair.
        QTest::newRow("cp1390 pair of two characters") << QByteArray("\x0E\xEC\xB5\x0F") << "cp1390"
                                                       << "utf-8"
                                                       << "strict"
                                                       << "\u304B\u309A"
                                                       << "e3 81 8b e3 82 9a"
                                                       << "";
        // The mode governs characters and bytes, not names: an unknown code page fails even under
        // replace.
        QTest::newRow("page not supplied")
            << QByteArray("\xC1") << "cp9999"
            << "ascii"
            << "replace"
            << ""
            << ""
            << "EBCDIC decode failed: encoding 'cp9999' is not supported";
        // The same holds for the target name under ignore, and the failure carries the prefix of
        // the encoding half.
        QTest::newRow("target not supplied")
            << QByteArray("\xC1") << "cp037"
            << "utf-16"
            << "ignore"
            << ""
            << ""
            << "Target encode failed: encoding 'utf-16' is not supported";
    }
    // Each QFETCH finds its column by the name of the variable and needs the same type, so
    // renaming one means renaming the other.
    void ebcdic_to_text() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, codec);
        QFETCH(QString, target);
        QFETCH(QString, mode);
        QFETCH(QString, text);
        QFETCH(QString, hex);
        QFETCH(QString, error);
        const auto convert = [&] {
            // The namespace is spelled out because, inside the class, the slot of the same name
            // hides the function.
            return quorvex::ebcdic_to_text(str(bytes), str(codec), str(target), str(mode));
        };
        // The conversion is run afresh inside outcome(), so that a throw is caught there and
        // compared as a message.
        QCOMPARE(outcome([&] { return convert().bytes; }), expected(hex, error));
        // The byte path gives the same bytes and the same message.
        QCOMPARE(outcome([&] {
                     return ebcdic_to_target_bytes(str(bytes), str(codec), str(target), str(mode));
                 }),
                 expected(hex, error));
        // On an error row convert() would throw here, outside outcome(), so the text is read only
        // where success is expected.
        if (error.isEmpty())
            QCOMPARE(qstr(convert().text), text);
    }

    // No column for the source encoding is needed, since this direction starts from code points.
    void text_to_ebcdic_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("hex");
        QTest::addColumn<QString>("error");

        QTest::newRow("Hello") << "Hello"
                               << "cp037"
                               << "strict"
                               << "c8 85 93 93 96"
                               << "";
        QTest::newRow("A") << "A"
                           << "cp037"
                           << "strict"
                           << "c1"
                           << "";
        // The letter a fits at position 0, and the euro at position 1 is the first character that
        // cp037 lacks.
        QTest::newRow("euro 037 strict")
            << "a\u20AC"
            << "cp037"
            << "strict"
            << ""
            << "EBCDIC encode failed: 'cp037' cannot encode character U+20AC at position 1: no "
               "mapping in this code page";
        // The substitute is 6f, the EBCDIC question mark, and not the 3f used for ASCII and
        // latin-1 targets.
        QTest::newRow("euro 037 replace") << "\u20AC"
                                          << "cp037"
                                          << "replace"
                                          << "6f"
                                          << "";
        // Neighbouring failures are not merged: two characters give two substitutes.
        QTest::newRow("two euros") << "\u20AC\u20AC"
                                   << "cp037"
                                   << "replace"
                                   << "6f 6f"
                                   << "";
        QTest::newRow("euro 037 ignore") << "a\u20AC"
                                         << "cp037"
                                         << "ignore"
                                         << "81"
                                         << "";
        // Run under replace on purpose: 9f and not 6f shows that the euro was really mapped.
        QTest::newRow("euro 1140") << "\u20AC"
                                   << "cp1140"
                                   << "replace"
                                   << "9f"
                                   << "";
        // The euro does not sit at the same byte in each page. It is 5a here but 9f in cp1140, so
        // a shared euro position would be wrong.
        QTest::newRow("euro 1142") << "\u20AC"
                                   << "cp1142"
                                   << "strict"
                                   << "5a"
                                   << "";
        // In the QString U+1F600 is two units, which text_of joins into one code point. One
        // substitute is expected, where converting unit by unit would give two.
        QTest::newRow("astral one unit") << "\U0001F600"
                                         << "cp037"
                                         << "replace"
                                         << "6f"
                                         << "";
        // Strict stops at the first of the two, and its name is printed as a whole code point, not
        // as a surrogate.
        QTest::newRow("astral position")
            << "\U0001F600\U0001F600"
            << "cp500"
            << "strict"
            << ""
            << "EBCDIC encode failed: 'cp500' cannot encode character U+1F600 at position 0: no "
               "mapping in this code page";
        // Characters a converter might pass over silently are unencodable all the same.
        QTest::newRow("bom") << QString(QChar(0xFEFF)) + "A"
                             << "cp037"
                             << "strict"
                             << ""
                             << "EBCDIC encode failed: 'cp037' cannot encode character U+FEFF at "
                                "position 0: no mapping in this code page";
        // An invisible character still counts and is replaced by a visible 6f rather than
        // vanishing under replace.
        QTest::newRow("zero width space") << "A\u200B"
                                          << "cp037"
                                          << "replace"
                                          << "c1 6f"
                                          << "";
        // No fallback to a look-alike: the fullwidth letter does not become a plain A, which would
        // be c1.
        QTest::newRow("fullwidth A") << "\uFF21"
                                     << "cp037"
                                     << "replace"
                                     << "6f"
                                     << "";
        // Ignoring the only character leaves an empty result, which is still a success.
        QTest::newRow("tag character") << "\U000E0041"
                                       << "cp1047"
                                       << "ignore"
                                       << ""
                                       << "";
        // A lone surrogate reaches the converter as a code point of its own and is treated like
        // another unmapped character.
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << "cp037"
                                        << "replace"
                                        << "6f"
                                        << "";
        QTest::newRow("katakana lacks accents") << "\u00E9"
                                                << "cp290"
                                                << "replace"
                                                << "6f"
                                                << "";
        // The shift-out comes just before the first pair and the shift-in just before the next
        // single byte. The two pairs in between share one run: 62, 0e, 44 81, 44 82, 0f, 63.
        QTest::newRow("cp930 shifts around pairs") << "a\u3042\u3044b"
                                                   << "cp930"
                                                   << "strict"
                                                   << "62 0e 44 81 44 82 0f 63"
                                                   << "";
        // The text ends inside a run, so a closing 0f has to be added after the last character.
        // Without it the result would fail to decode under strict, as the open run row of the
        // other table shows.
        QTest::newRow("cp930 run open at the end") << "a\u3042"
                                                   << "cp930"
                                                   << "strict"
                                                   << "62 0e 44 81 0f"
                                                   << "";
        // U+304B followed by U+309A is written as the single pair ec b5, while the U+304B at the
        // end, with nothing after it, is 44 86. The encoder therefore cannot settle the first
        // character before it has seen the next.
        QTest::newRow("cp1399 combining pair") << "\u304B\u309A\u304B"
                                               << "cp1399"
                                               << "strict"
                                               << "0e ec b5 44 86 0f"
                                               << "";
        // The position counts code points: a is 0, U+4E2D is 1 and U+1F600 is 2. Neither the shift
        // bytes in the output nor UTF-16 units are counted.
        QTest::newRow("cp937 unmapped") << "a\u4E2D\U0001F600b"
                                        << "cp937"
                                        << "strict"
                                        << ""
                                        << "EBCDIC encode failed: 'cp937' cannot encode character "
                                           "U+1F600 at position 2: no mapping in this code page";
        // The substitute 6f is a single byte, so the run must close before it and open again after
        // it: 0e 4c 84 0f, then 6f, then 0e 4c 84 0f. Inside the run it would be read as half of a
        // pair.
        QTest::newRow("cp937 unmapped replace") << "\u4E2D\U0001F600\u4E2D"
                                                << "cp937"
                                                << "replace"
                                                << "0e 4c 84 0f 6f 0e 4c 84 0f"
                                                << "";
        // An ignored character writes nothing, so the run stays open across it and both pairs sit
        // between one shift-out and one shift-in.
        QTest::newRow("cp937 unmapped ignore") << "\u4E2D\U0001F600\u4E2D"
                                               << "cp937"
                                               << "ignore"
                                               << "0e 4c 84 4c 84 0f"
                                               << "";
        // Written as the byte 0e, this character would be read back as a shift-out and throw the
        // rest of the data out of step. It is refused as unmapped instead.
        QTest::newRow("cp930 shift characters unmapped") << "\u000E"
                                                         << "cp930"
                                                         << "strict"
                                                         << ""
                                                         << "EBCDIC encode failed: 'cp930' cannot "
                                                            "encode character U+000E at position "
                                                            "0: no mapping in this code page";
        // The text is empty and the mode is ignore, yet the page name is still checked. An early
        // return for empty text would break this row.
        QTest::newRow("page not supplied") << ""
                                           << "cp1025"
                                           << "ignore"
                                           << ""
                                           << "EBCDIC encode failed: encoding 'cp1025' is not "
                                              "supported";
    }
    void text_to_ebcdic() {
        QFETCH(QString, text);
        QFETCH(QString, codec);
        QFETCH(QString, mode);
        QFETCH(QString, hex);
        QFETCH(QString, error);
        const auto convert = [&] {
            return quorvex::text_to_ebcdic(text_of(text), str(codec), "utf-8", str(mode));
        };
        QCOMPARE(outcome([&] { return convert().bytes; }), expected(hex, error));
        // The returned text is the input as it was, even in rows where characters were replaced or
        // dropped from the bytes.
        if (error.isEmpty())
            QCOMPARE(convert().text, text_of(text));
    }

    // These rows go through two conversions, first from the source encoding to text and then to
    // cp037. Either half may fail, and the prefix of the message tells which.
    void bytes_to_ebcdic_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("hex");
        QTest::addColumn<QString>("error");

        const QString r = QStringLiteral("\uFFFD");
        // The three bytes EF BB BF are not stripped as a mark but decoded to U+FEFF. It then fails
        // in the second half, because cp037 has no such character.
        QTest::newRow("bom strict") << QByteArray("\xEF\xBB\xBFHi") << "utf-8"
                                    << "strict"
                                    << ""
                                    << ""
                                    << "EBCDIC encode failed: 'cp037' cannot encode character "
                                       "U+FEFF at position 0: no mapping in this code page";
        QTest::newRow("bom replace") << QByteArray("\xEF\xBB\xBFHi") << "utf-8"
                                     << "replace" << QString(QChar(0xFEFF)) + "Hi"
                                     << "6f c8 89"
                                     << "";
        // Decoding succeeded, so the mark remains in the text; only the encoding drops it.
        QTest::newRow("bom ignore") << QByteArray("\xEF\xBB\xBFHi") << "utf-8"
                                    << "ignore" << QString(QChar(0xFEFF)) + "Hi"
                                    << "c8 89"
                                    << "";
        // E2 82 is the beginning of a valid sequence, so together it gives one U+FFFD, and the 41
        // that breaks it is decoded as A. The A is written as an escape because a plain A after
        // \x82 would be read as a further hex digit.
        QTest::newRow("E2 82 41") << QByteArray("\xE2\x82\x41") << "utf-8"
                                  << "replace" << r + "A"
                                  << "6f c1"
                                  << "";
        // C0 can never start a sequence and AF is a continuation with no start, so each byte is a
        // fault of its own.
        QTest::newRow("C0 AF") << QByteArray("\xC0\xAF") << "utf-8"
                               << "replace" << r + r << "6f 6f"
                               << "";
        // After ED only 80 to 9F may follow, which keeps surrogates out. A0 therefore does not
        // continue it, and the three bytes give three substitutes, not one.
        QTest::newRow("ED A0 80") << QByteArray("\xED\xA0\x80") << "utf-8"
                                  << "replace" << r + r + r << "6f 6f 6f"
                                  << "";
        // The input stops one byte short of a full character. The three bytes present are a valid
        // beginning and count as one fault.
        QTest::newRow("F0 9F 98 at end") << QByteArray("A\xF0\x9F\x98") << "utf-8"
                                         << "replace"
                                         << "A" + r << "c1 6f"
                                         << "";
        // After F4 only 80 to 8F may follow, as higher values would pass U+10FFFF. The sequence
        // breaks at its second byte, and each of the four bytes stands alone.
        QTest::newRow("F4 90 80 80") << QByteArray("\xF4\x90\x80\x80") << "utf-8"
                                     << "replace" << r + r + r + r << "6f 6f 6f 6f"
                                     << "";
        // Dropped are E2 82, C0, AF and F0 9F 98. The A between them must survive, though it
        // directly follows a sequence cut short.
        QTest::newRow("ignore drops units")
            << QByteArray("\xE2\x82\x41\xC0\xAF\xF0\x9F\x98") << "utf-8"
            << "ignore"
            << "A"
            << "c1"
            << "";
        QTest::newRow("invalid start") << QByteArray("\xC0") << "utf-8"
                                       << "strict"
                                       << ""
                                       << ""
                                       << "Source decode failed: 'utf-8' cannot decode byte 0xc0 "
                                          "at position 0: invalid start byte";
        // The message covers just the bytes that belonged together, E2 82 at 2-3. The 41 that
        // broke the sequence is not blamed.
        QTest::newRow("invalid continuation")
            << QByteArray("AB\xE2\x82\x41") << "utf-8"
            << "strict"
            << ""
            << ""
            << "Source decode failed: 'utf-8' cannot decode bytes 0xe2 0x82 at positions 2-3: "
               "invalid continuation byte";
        QTest::newRow("unexpected end")
            << QByteArray("A\xF0\x9F\x98") << "utf-8"
            << "strict"
            << ""
            << ""
            << "Source decode failed: 'utf-8' cannot decode bytes 0xf0 0x9f 0x98 at positions "
               "1-3: unexpected end of data";
        // Only ED is named, since A0 is already no valid second byte for it. This agrees with the
        // replace row, where each byte is a separate fault.
        QTest::newRow("surrogate encoded")
            << QByteArray("\xED\xA0\x80") << "utf-8"
            << "strict"
            << ""
            << ""
            << "Source decode failed: 'utf-8' cannot decode byte 0xed at position 0: invalid "
               "continuation byte";
        // Encoding positions count code points, not bytes.
        QTest::newRow("position in code points")
            << QByteArray("\xC3\xA9\xE2\x82\xAC") << "utf-8"
            << "strict"
            << ""
            << ""
            << "EBCDIC encode failed: 'cp037' cannot encode character U+20AC at position 1: no "
               "mapping in this code page";
        // The byte 0x80 becomes U+FFFD on decoding and 6f on encoding, while the letters on both
        // sides pass through.
        QTest::newRow("ascii replace") << QByteArray("A\x80\x42") << "ascii"
                                       << "replace"
                                       << "A" + r + "B"
                                       << "c1 6f c2"
                                       << "";
        QTest::newRow("ascii strict") << QByteArray("A\x80\x42") << "ascii"
                                      << "strict"
                                      << ""
                                      << ""
                                      << "Source decode failed: 'ascii' cannot decode byte 0x80 "
                                         "at position 1: outside the 7-bit range";
        // The no-break space maps to 41 in cp037 and is not flattened to an ordinary space, which
        // would be 40.
        QTest::newRow("latin-1 nbsp") << QByteArray("\xA0\xE9") << "latin-1"
                                      << "strict"
                                      << "\u00A0\u00E9"
                                      << "41 51"
                                      << "";
        QTest::newRow("source not supplied")
            << QByteArray("A") << "utf-16"
            << "strict"
            << ""
            << ""
            << "Source decode failed: encoding 'utf-16' is not supported";
    }
    void bytes_to_ebcdic() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, source);
        QFETCH(QString, mode);
        QFETCH(QString, text);
        QFETCH(QString, hex);
        QFETCH(QString, error);
        const auto convert = [&] {
            // Passing bytes rather than a Text as the first argument selects the overload that
            // decodes from the source encoding first.
            return quorvex::text_to_ebcdic(str(bytes), "cp037", str(source), str(mode));
        };
        QCOMPARE(outcome([&] { return convert().bytes; }), expected(hex, error));
        // The bytes-only function must agree with the full one, down to the wording of its
        // failures.
        QCOMPARE(outcome([&] {
                     return source_to_ebcdic_bytes(str(bytes), "cp037", str(source), str(mode));
                 }),
                 expected(hex, error));
        if (error.isEmpty())
            QCOMPARE(qstr(convert().text), text);
    }

    void never_fails() {
        std::string all;
        // The counter is an int because an unsigned char could not reach 256 and the loop would
        // not end. Building the string by hand also takes in the zero byte, at which a plain
        // literal would stop.
        for (int b = 0; b < 256; ++b)
            all.push_back(char(b));
        const Text latin = decode(all, "latin-1", "strict");
        // One character for each byte: latin-1 assigns all 256 values, so strict has nothing to
        // refuse.
        QCOMPARE(latin.size(), 256u);
        // IBM 037 against latin-1 is lossless in both directions under strict.
        const Conversion there = quorvex::ebcdic_to_text(all, "cp037", "latin-1", "strict");
        // The bytes from the first step are latin-1 and are now read as the source. If two EBCDIC
        // bytes shared a character, one of them could not come back and the comparison would fail.
        QCOMPARE(quorvex::text_to_ebcdic(there.bytes, "cp037", "latin-1", "strict").bytes, all);
    }

    // The order of the checks shows in which message wins: white space and prefixes are set aside
    // first, then come the test for ASCII, the digit count and the digits themselves.
    void hex_input_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("hex");
        QTest::addColumn<QString>("error");

        QTest::newRow("spaces") << "c8 c5 d3 d3 d6"
                                << "c8 c5 d3 d3 d6"
                                << "";
        QTest::newRow("lines and tabs") << "c1\nC2\t0xF0\r\n"
                                        << "c1 c2 f0"
                                        << "";
        // Unicode white space is skipped too, the control U+001F among it. It has to go before the
        // ASCII test, which would otherwise reject the no-break space and the wider ones.
        QTest::newRow("unicode spaces") << "c1\u00A0c2\u3000c3\u2028c4\u001Fc5\u0085c6"
                                        << "c1 c2 c3 c4 c5 c6"
                                        << "";
        // Nothing but white space is an empty result and not an error, as is a bare prefix in the
        // next row.
        QTest::newRow("only white space") << " \t\n\u3000"
                                          << ""
                                          << "";
        QTest::newRow("only 0x") << "0x"
                                 << ""
                                 << "";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
        // The prefix is recognised after white space is gone, so a 0 and an x parted by a space
        // still form one.
        QTest::newRow("0 x41") << "0 x41"
                               << "41"
                               << "";
        // Both prefixes are dropped, whichever comes first and in either case; the next row swaps
        // them.
        QTest::newRow("0x0X41") << "0x0X41"
                                << "41"
                                << "";
        QTest::newRow("0X0x41") << "0X0x41"
                                << "41"
                                << "";
        QTest::newRow("mixed case") << "aBcD"
                                    << "ab cd"
                                    << "";
        // Taking out the 0x in the middle leaves a 0 and an x that now touch. They are not taken
        // for a new prefix, so the second x, at position 3 as typed, is reported.
        QTest::newRow("00xx") << "00xx"
                              << ""
                              << "Invalid hex input: 'x' at position 3 is not a hex digit";
        // The 0x is removed even in the middle of the digits. That leaves 1, 2 and 0, hence the
        // count of three.
        QTest::newRow("10x20") << "10x20"
                               << ""
                               << "Invalid hex input: odd number of hex digits (3)";
        // The five characters include the comma, so the count is judged before each character is
        // checked. With an even number, as in the next row, the comma itself is reported.
        QTest::newRow("odd before comma") << "C1,C2"
                                          << ""
                                          << "Invalid hex input: odd number of hex digits (5)";
        QTest::newRow("comma") << "C1,C"
                               << ""
                               << "Invalid hex input: ',' at position 2 is not a hex digit";
        QTest::newRow("g") << "4g"
                           << ""
                           << "Invalid hex input: 'g' at position 1 is not a hex digit";
        // A zero width space does not count as white space, so it meets the ASCII test and is
        // named by its code point.
        QTest::newRow("zero width space")
            << "41\u200B42"
            << ""
            << "Invalid hex input: only ASCII characters are allowed (U+200B at position 2)";
        // A single character would also be an odd count, so this row fixes that the ASCII test
        // comes first.
        QTest::newRow("ascii judged first")
            << "\u00E9"
            << ""
            << "Invalid hex input: only ASCII characters are allowed (U+00E9 at position 0)";
        // The space, the 4, the no-break space and the ideographic space hold positions 0 to 3, so
        // the emoji is at 4. The g behind it would be a fault as well but is judged later.
        QTest::newRow("outside ASCII behind white space")
            << " 4\u00A0\u3000\U0001F600 g"
            << ""
            << "Invalid hex input: only ASCII characters are allowed (U+1F600 at position 4)";
        // Positions count the characters as typed, white space and prefixes included.
        QTest::newRow("as typed") << "f0 f1 g2"
                                  << ""
                                  << "Invalid hex input: 'g' at position 6 is not a hex digit";
        // Both prefixes and the space count: the second 0x takes positions 5 and 6, so the g is at
        // 7.
        QTest::newRow("as typed, behind prefixes")
            << "0x41 0xg1"
            << ""
            << "Invalid hex input: 'g' at position 7 is not a hex digit";
        // The prefixes fill 0 to 3, the tab 4 and the digit 5, which puts the z at 6.
        QTest::newRow("as typed, behind both prefixes")
            << "0x0X\t4z"
            << ""
            << "Invalid hex input: 'z' at position 6 is not a hex digit";
        // A control character is shown as its code point, since quoting it would leave the message
        // unreadable.
        QTest::newRow("control") << "4\x01"
                                 << ""
                                 << "Invalid hex input: U+0001 at position 1 is not a hex digit";
    }
    // The true argument selects hex reading. The made-up names would be refused if they were
    // looked up, so success here shows that they are not.
    void hex_input() {
        QFETCH(QString, input);
        QFETCH(QString, hex);
        QFETCH(QString, error);
        // The encoding and the mode play no part in reading hex.
        QCOMPARE(outcome([&] {
                     return ensure_bytes_from_hex_or_text(text_of(input), true, "bogus", "bogus");
                 }),
                 expected(hex, error));
    }

    void hex_reads_back() {
        std::string all;
        for (int b = 0; b < 256; ++b)
            all.push_back(char(b));
        const std::string hex = to_hex(all);
        // The spaces that to_hex puts between bytes are skipped on reading, so its default output
        // can be fed straight back. The digits are ASCII, so each char widens to one code point.
        QCOMPARE(
            ensure_bytes_from_hex_or_text(Text(hex.begin(), hex.end()), true, "latin-1", "strict"),
            all);
        // A hyphen is neither white space nor a digit, so this form, unlike the one with spaces,
        // cannot be read back.
        const std::string hyphens = to_hex(all, 2, "-");
        QVERIFY_THROWS_EXCEPTION(ConversionError,
                                 (void)ensure_bytes_from_hex_or_text(
                                     Text(hyphens.begin(), hyphens.end()), true, "", ""));
    }

    void text_input_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("hex");
        QTest::addColumn<QString>("error");
        // Characters up to U+00FF become the byte of the same value, so U+00C1 is c1 and not two
        // UTF-8 bytes.
        QTest::newRow("latin-1") << "\u00C1A\u00FF"
                                 << "strict"
                                 << "c1 41 ff"
                                 << "";
        QTest::newRow("euro replace") << "a\u20AC"
                                      << "replace"
                                      << "61 3f"
                                      << "";
        QTest::newRow("euro ignore") << "a\u20AC"
                                     << "ignore"
                                     << "61"
                                     << "";
        // This message has no prefix, unlike those of the two-step conversions, as there is only
        // one encoding step that could fail.
        QTest::newRow("euro strict") << "a\u20AC"
                                     << "strict"
                                     << ""
                                     << "'latin-1' cannot encode character U+20AC at position 1: "
                                        "outside the 8-bit range";
    }
    // With false the input is taken as plain text, and now the encoding and the mode both matter.
    void text_input() {
        QFETCH(QString, input);
        QFETCH(QString, mode);
        QFETCH(QString, hex);
        QFETCH(QString, error);
        QCOMPARE(outcome([&] {
                     return ensure_bytes_from_hex_or_text(text_of(input), false, "latin-1",
                                                          str(mode));
                 }),
                 expected(hex, error));
    }

    void replaced_euro_is_substitute() {
        // The euro becomes "?" in latin-1, which IBM 037 reads as the substitute control.
        const Bytes b = ensure_bytes_from_hex_or_text(U"\u20AC", false, "latin-1", "replace");
        // U+20AC becomes 3f in latin-1, and 3f read as cp037 is U+001A. A question mark would need
        // 6f there, so the substitute does not survive as one when the bytes are taken for EBCDIC.
        QCOMPARE(quorvex::ebcdic_to_text(b, "cp037", "utf-8", "strict").text, Text(U"\u001A"));
    }

    void utf8_encoding_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("hex");
        QTest::addColumn<QString>("error");
        QTest::newRow("astral") << "\U0001F600"
                                << "strict"
                                << "f0 9f 98 80"
                                << "";
        // The three bytes are the character itself, written once; no further mark is put in front.
        QTest::newRow("no bom written") << QString(QChar(0xFEFF)) << "strict"
                                        << "ef bb bf"
                                        << "";
        // Surrogates have no UTF-8 form. The a before it puts the failure at position 1.
        QTest::newRow("lone surrogate") << "a" + QString(QChar(0xDC00)) << "strict"
                                        << ""
                                        << "'utf-8' cannot encode character U+DC00 at position 1: "
                                           "lone surrogate";
        // Encoding substitutes a question mark even though UTF-8 could hold U+FFFD, which is used
        // only when decoding.
        QTest::newRow("lone surrogate replace") << QString(QChar(0xD800)) << "replace"
                                                << "3f"
                                                << "";
    }
    // Calls encode directly, so its failures come without a prefix as well.
    void utf8_encoding() {
        QFETCH(QString, text);
        QFETCH(QString, mode);
        QFETCH(QString, hex);
        QFETCH(QString, error);
        QCOMPARE(outcome([&] { return encode(text_of(text), "utf-8", str(mode)); }),
                 expected(hex, error));
    }
};

// No application object is created, as nothing here needs an event loop. The moc output is
// included below because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_APPLESS_MAIN(TestConversion)
#include "test_conversion.moc"
