/*
 * Starts the built quorvex-cli as a separate process and checks what a caller sees of it: exit
 * status, standard output, standard error and the files it leaves. Table-driven slots take their
 * rows from a matching data slot. Conversion messages and large results are computed by calling
 * the core library in this process, which holds program and library to the same answer. Some
 * inputs are sized around 1 MiB to put a character or a failure near a read boundary. The expected
 * statuses are 0 for success, 1 for a failed conversion or differing round trip, 2 for usage and 3
 * for I/O.
 */
#include "core/conversion.h"
#include "core/hex.h"
#include "tests/cli/run_cli.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <random>

using namespace quorvex;

using cli_test::read_file;
using cli_test::Run;
using cli_test::run;

namespace {

// The transcoder reads 1 MiB at a time from a file; inputs a little longer cross a piece.
constexpr qsizetype PIECE = 1 << 20;

// The view borrows the array's bytes, so the array must outlive it. The size is passed along
// because some inputs contain zero bytes, where a plain C string would end.
std::string_view view(const QByteArray& b) {
    return {b.constData(), static_cast<std::size_t>(b.size())};
}

// Copies by length, so zero bytes inside a converted result are kept.
QByteArray bytes(const std::string& s) {
    return QByteArray::fromStdString(s);
}

// The message the window would show for the same whole-buffer conversion.
template <typename Conversion>
QByteArray core_message(Conversion&& conversion) {
    // Only ConversionError is turned into a message; another exception passes through. A
    // conversion that succeeds gives an empty result, which failures() then rejects by its length
    // check.
    try {
        conversion();
    } catch (const ConversionError& e) {
        return e.what();
    }
    return {};
}

// The converted bytes are dropped, since only the text of the exception matters here.
QByteArray e2a_message(const QByteArray& in, const char* page, const char* target,
                       const char* errors) {
    return core_message([&] { (void)ebcdic_to_text(view(in), page, target, errors); });
}

QByteArray a2e_message(const QByteArray& in, const char* page, const char* source,
                       const char* errors) {
    return core_message([&] { (void)text_to_ebcdic(view(in), page, source, errors); });
}

// Standard input has no path, so its messages carry this fixed name where a file's would carry the
// path as given.
QByteArray on_stdin(const QByteArray& message) {
    return "standard input: " + message + "\n";
}

// The fixed seed gives the same bytes on every run, so a failing case can be repeated. The cast
// keeps the low eight bits of each 32-bit number.
QByteArray random_bytes(qsizetype size, unsigned seed) {
    std::mt19937 rng(seed);
    QByteArray b(size, '\0');
    for (char& c : b)
        c = static_cast<char>(rng());
    return b;
}

// True only when the file opened and took the full length. The file is flushed and closed when f
// goes out of scope, so the program started next reads complete content.
bool write_file(const QString& path, const QByteArray& content) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// "Hello" in page 037: C8 is H, 85 is e, 93 is l and 96 is o. It serves as input in one direction
// and as expected output in the other.
const QByteArray HELLO_037("\xC8\x85\x93\x93\x96");

// Runs the program on `input` and compares its standard error, status and standard output.
void check_run(const QStringList& args, const QByteArray& input, const QByteArray& err, int status,
               const QByteArray& out) {
    // Standard error is compared first, so an unexpected message from the program is what the log
    // shows. A failed QCOMPARE returns from this helper only, not from the slot: code placed after
    // a check_run call would still run. Output is compared as spaced hex, which keeps unprintable
    // bytes readable.
    const Run r = run(args, input);
    QCOMPARE(r.err, err);
    QCOMPARE(r.status, status);
    QCOMPARE(r.out.toHex(' '), out.toHex(' '));
}

} // namespace

// Qt Test runs each private slot as a test and calls a slot ending in _data beforehand to fill the
// rows for the slot of the same name. The column names in a data slot must match the QFETCH names
// and types in its test. Slots share no members, so they can be run singly.
class TestCli : public QObject {
    Q_OBJECT

private slots:
    // The bytes in the page rows are picked to read differently on other pages. For example, the
    // opening bracket is AD on 1047, BA on 037 and 4A on 500, so a wrong page would show up as a
    // wrong character.
    void conversions_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("defaults: cp037 to ascii")
            << QStringList{} << HELLO_037 << QByteArray("Hello");
        QTest::newRow("page by number 1047")
            << QStringList{"-p", "1047"} << QByteArray("\xAD") << QByteArray("[");
        QTest::newRow("page by number 37") << QStringList{"-p", "37", "-t", "latin-1"}
                                           << QByteArray("\xBA\x5A") << QByteArray("[!");
        QTest::newRow("page by name cp500")
            << QStringList{"--codepage", "cp500"} << QByteArray("\x4A\x4F") << QByteArray("[!");
        // 0E shifts to double bytes and 0F back to single ones, so 44 81 is one character and 62
        // and 63 around it are a and b. The expected text is split into two literals because b is
        // a hex digit and would be read as part of the escape before it.
        QTest::newRow("mixed page by number 930")
            << QStringList{"-p", "930", "-t", "utf-8"} << QByteArray("\x62\x0E\x44\x81\x0F\x63")
            << QByteArray("a\xE3\x81\x82"
                          "b");
        // The shift bytes have no counterpart in the text and must be added on the way back: one
        // three-byte UTF-8 character becomes four bytes, 0E 44 81 0F. The line feed follows in
        // single-byte mode as 25.
        QTest::newRow("mixed page back, shifts around the pair")
            << QStringList{"-d", "a2e", "-p", "cp930", "-t", "utf-8"}
            << QByteArray("a\xE3\x81\x82\n") << QByteArray("\x62\x0E\x44\x81\x0F\x25");
        QTest::newRow("target utf-8") << QStringList{"-t", "utf-8"} << QByteArray("\x51\x9F")
                                      << QByteArray("\xC3\xA9\xC2\xA4");
        QTest::newRow("target latin-1")
            << QStringList{"--target", "latin-1"} << QByteArray("\x51") << QByteArray("\xE9");
        // 42 decodes to an accented letter, which the default ascii target cannot hold, so the
        // replacement happens while encoding and gives a question mark.
        QTest::newRow("replace") << QStringList{"-e", "replace"} << QByteArray("\xC1\x42")
                                 << QByteArray("A?");
        QTest::newRow("ignore") << QStringList{"--errors", "ignore"} << QByteArray("\xC1\x42")
                                << QByteArray("A");
        // Here the decoding fails instead: 70 has no character on page 424. It becomes U+FFFD,
        // which UTF-8 can hold and writes as EF BF BD, not as a question mark.
        QTest::newRow("unassigned byte, replace, utf-8")
            << QStringList{"-p", "424", "-t", "utf-8", "-e", "replace"} << QByteArray("\xC1\x70")
            << QByteArray("A\xEF\xBF\xBD");
        QTest::newRow("a2e defaults")
            << QStringList{"-d", "a2e"} << QByteArray("Hello") << HELLO_037;
        // 9F is the euro sign on page 1140 but the currency sign on 037, as the "target utf-8" row
        // shows, so this row also proves that -p is obeyed in this direction.
        QTest::newRow("a2e utf-8, euro in 1140")
            << QStringList{"--direction", "a2e", "-t", "utf-8", "-p", "1140"}
            << QByteArray("\xE2\x82\xAC") << QByteArray("\x9F");
        // A leading byte order mark is not stripped. It counts as a character that page 037 lacks,
        // so replace turns it into 6F, the EBCDIC question mark, ahead of C1 for A.
        QTest::newRow("a2e utf-8 bom, replace")
            << QStringList{"-d", "a2e", "-t", "utf-8", "-e", "replace"}
            << QByteArray("\xEF\xBB\xBF"
                          "A")
            << QByteArray("\x6F\xC1");
        QTest::newRow("a2e ignore") << QStringList{"-d", "a2e", "-t", "utf-8", "-e", "ignore"}
                                    << QByteArray("A\xE2\x82\xAC"
                                                  "B")
                                    << QByteArray("\xC1\xC2");
        // Without --swap-lf-nl, 25 is the line feed and 15 is NEL, which latin-1 writes as 85.
        // swap_lf_nl() checks the opposite assignment.
        QTest::newRow("line feed and NEL without the swap")
            << QStringList{"-t", "latin-1"} << QByteArray("\x25\x15") << QByteArray("\n\x85");
        QTest::newRow("empty input") << QStringList{} << QByteArray() << QByteArray();
    }
    // A successful run must also leave standard error empty, which the empty third argument stands
    // for.
    void conversions() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        check_run(args, input, {}, 0, expected);
    }

    // A failure prints the core's message as the window shows it, after the input's name; standard
    // output keeps what came before it.
    void failures_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("err");
        QTest::addColumn<QByteArray>("out");
        // The third byte, 51, is an accented letter outside ascii. The two letters before it are
        // still written, and the C3 after it is not.
        const QByteArray accented("\xC1\xC2\x51\xC3");
        QTest::newRow("target encode")
            << QStringList{} << accented
            << on_stdin(e2a_message(accented, "cp037", "ascii", "strict")) << QByteArray("AB");
        const QByteArray unassigned("\xC1\x70\xC2");
        QTest::newRow("ebcdic decode")
            << QStringList{"-p", "cp424"} << unassigned
            << on_stdin(e2a_message(unassigned, "cp424", "ascii", "strict")) << QByteArray("A");
        // The whole input is decoded before anything is encoded, as in the window.
        const QByteArray both("\xC1\x51\xC2\x70");
        QTest::newRow("decode failure after an encode failure")
            << QStringList{"-p", "424"} << both
            << on_stdin(e2a_message(both, "cp424", "ascii", "strict")) << QByteArray("A");
        // The literal is split because C is a hex digit and would otherwise extend the escape for
        // byte 80.
        const QByteArray high("AB\x80"
                              "C");
        QTest::newRow("source decode")
            << QStringList{"-d", "a2e"} << high
            << on_stdin(a2e_message(high, "cp037", "ascii", "strict")) << QByteArray("\xC1\xC2");
        // C0 AF is a two-byte form of the slash, which UTF-8 forbids because the character fits in
        // one byte. It must be refused, not decoded.
        const QByteArray overlong("A\xC0\xAF");
        QTest::newRow("source decode, utf-8")
            << QStringList{"-d", "a2e", "-t", "utf-8"} << overlong
            << on_stdin(a2e_message(overlong, "cp037", "utf-8", "strict")) << QByteArray("\xC1");
        // The euro sign is valid UTF-8 but absent from page 037, so the source decodes and the
        // failure comes from encoding.
        const QByteArray euro("A\xE2\x82\xAC"
                              "B");
        QTest::newRow("ebcdic encode")
            << QStringList{"-d", "a2e", "-t", "utf-8"} << euro
            << on_stdin(a2e_message(euro, "cp037", "utf-8", "strict")) << QByteArray("\xC1");
        // These are the first two of the euro sign's three bytes. Until the input ends they could
        // still be completed by the next read, so this failure can only be reported at the end.
        const QByteArray cut("AB\xE2\x82");
        QTest::newRow("utf-8 cut at the end")
            << QStringList{"-d", "a2e", "-t", "utf-8"} << cut
            << on_stdin(a2e_message(cut, "cp037", "utf-8", "strict")) << QByteArray("\xC1\xC2");
    }
    void failures() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, err);
        QFETCH(QByteArray, out);
        // Guards against a row whose conversion did not fail in the core: the prefix and the line
        // feed alone are 17 bytes, so an empty message is caught here before the program is run.
        QVERIFY(err.startsWith("standard input: ") && err.size() > 20);
        check_run(args, input, err, 1, out);
    }

    // The rows cover values outside the accepted sets first, then options that contradict each
    // other or the number of inputs.
    void usage_errors_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("unknown page name") << QStringList{"-p", "cp038"};
        QTest::newRow("unknown page number") << QStringList{"-p", "38"};
        QTest::newRow("unknown direction") << QStringList{"-d", "a2a"};
        QTest::newRow("unknown target") << QStringList{"-t", "utf-16"};
        QTest::newRow("unknown mode") << QStringList{"-e", "lenient"};
        QTest::newRow("unknown option") << QStringList{"--fast"};
        QTest::newRow("record length 0") << QStringList{"--record-length", "0"};
        QTest::newRow("both record layouts") << QStringList{"--record-length", "80", "--rdw"};
        QTest::newRow("output and output dir") << QStringList{"-o", "x", "--output-dir", "."};
        QTest::newRow("several inputs, one output") << QStringList{"a", "b"};
        // "-" means standard input, which has no file name from which a name in the output folder
        // could be made.
        QTest::newRow("output dir from standard input") << QStringList{"--output-dir", ".", "-"};
        QTest::newRow("round trip of two inputs") << QStringList{"--roundtrip", "a", "b"};
        QTest::newRow("round trip into a file") << QStringList{"--roundtrip", "-o", "x"};
        QTest::newRow("hex dump of records") << QStringList{"--hexdump", "--rdw"};
    }
    // Convertible input is offered on purpose: standard output must stay empty, which shows that
    // the arguments are refused before conversion starts. Only the closing hint is compared, as
    // the wording before it differs from row to row.
    void usage_errors() {
        QFETCH(QStringList, args);
        const Run r = run(args, HELLO_037);
        QCOMPARE(r.status, 2);
        QCOMPARE(r.out, QByteArray());
        QVERIFY2(r.err.endsWith("Run with --help for more information.\n"), r.err);
    }

    // The message says what is wrong with the value and what would do.
    void usage_messages_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("message");
        // The upper limit is the largest 64-bit unsigned number. The last value in the loop below
        // is exactly one above it, so a parser that wraps around or clamps would be found out.
        const QByteArray whole(
            "--record-length must be a whole number from 1 to 18446744073709551615");
        // Several of these pass a lenient parser: strtoull skips the leading blank, accepts the
        // plus sign, stops quietly at the letters in 80abc and wraps -1 to a huge number. Here the
        // whole value must be plain digits in range.
        for (const char* value : {"0", "-1", "80abc", "0x10", "+80", " 80", "1e3", "",
                                  "99999999999999999999", "18446744073709551616"})
            QTest::addRow("record length '%s'", value)
                << QStringList{"-d", "a2e", "--record-length", value} << whole;
        // 1025 is the first value above the limit, which tests the boundary itself; the longest
        // one overflows 64 bits.
        for (const char* value : {"0", "-2", "4x", "1025", "99999999999999999999"})
            QTest::addRow("jobs '%s'", value)
                << QStringList{"--jobs", value}
                << QByteArray("--jobs must be a whole number from 1 to 1024");
        for (const char* value : {"0", "0x4", ""})
            QTest::addRow("plan '%s'", value)
                << QStringList{"--plan", value, "in"}
                << QByteArray("--plan must be a whole number from 1 to 18446744073709551615");
        // An empty path is a usage error with status 2, found before an attempt to open it could
        // give an I/O error with status 3.
        QTest::newRow("empty input")
            << QStringList{""} << QByteArray("INPUT: an empty path names no file");
        QTest::newRow("empty output")
            << QStringList{"-o", ""} << QByteArray("--output: an empty path names no file");
        QTest::newRow("empty output folder")
            << QStringList{"--output-dir", "", "a"}
            << QByteArray("--output-dir: an empty path names no file");
    }
    // Unlike usage_errors(), this compares the whole of standard error, so an extra line or a
    // changed wording fails the test.
    void usage_messages() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, message);
        check_run(args, {}, message + "\nRun with --help for more information.\n", 2, {});
    }

    // Each failure must end in status 3 and name the path at fault: the input when reading fails,
    // the output when writing does. The texts are the POSIX ones for these errors.
    void io_errors() {
        QTemporaryDir dir;
        const QString missing = dir.filePath(QStringLiteral("missing.ebc"));
        const QString input = dir.filePath(QStringLiteral("in.ebc"));
        QVERIFY(write_file(input, HELLO_037));
        // The folder "none" is never created, so the output path cannot be opened although the
        // input is good.
        const QString no_folder = dir.filePath(QStringLiteral("none/out.txt"));

        Run r = run({missing});
        QCOMPARE(r.status, 3);
        QCOMPARE(r.err, (missing + QStringLiteral(": No such file or directory\n")).toUtf8());
        r = run({input, QStringLiteral("-o"), no_folder});
        QCOMPARE(r.status, 3);
        QCOMPARE(r.err, (no_folder + QStringLiteral(": No such file or directory\n")).toUtf8());
        r = run({input, QStringLiteral("-o"), dir.path()});
        QCOMPARE(r.status, 3);
        QCOMPARE(r.err, (dir.path() + QStringLiteral(": Is a directory\n")).toUtf8());
        // On Linux a folder can be opened for reading and only the read itself fails, so a check
        // at opening alone would miss this case.
        r = run({dir.path()});
        QCOMPARE(r.status, 3);
        QCOMPARE(r.err, (dir.path() + QStringLiteral(": Is a directory\n")).toUtf8());
    }

    // --list wins over an input: the file named here does not exist, yet the status is 0.
    void list() {
        const Run r = run({QStringLiteral("--list"), QStringLiteral("ignored.ebc")});
        QCOMPARE(r.status, 0);
        const QList<QByteArray> lines = r.out.split('\n');
        // 38 pages and the empty piece that split() gives after the last line feed. Indexes 0 to
        // 27 are the single-byte pages and 28 to 37 the mixed ones, so adding a page moves these
        // numbers. The size is checked first because the indexing below relies on it.
        QCOMPARE(lines.size(), 39);
        QCOMPARE(lines.first(), QByteArray("\u2022 IBM 037 (US/Canada EBCDIC)  \u2192  cp037"));
        QCOMPARE(lines[27], QByteArray("\u2022 IBM 1149 (Icelandic + Euro)  \u2192  cp1149"));
        // The mixed pages come after the single-byte ones.
        QCOMPARE(lines[28], QByteArray("\u2022 IBM 930 (Japanese Katakana-Kanji)  \u2192  cp930"));
        QCOMPARE(lines[37],
                 QByteArray("\u2022 IBM 1399 (Japanese Latin-Kanji + Euro)  \u2192  cp1399"));
        QCOMPARE(lines.last(), QByteArray());
    }

    // QUORVEX_VERSION is a string literal supplied by the build and joined to its neighbours at
    // compile time. The last phrase looked for in the help documents what failures() checks:
    // output written before a failure stays.
    void version_and_help() {
        Run r = run({QStringLiteral("--version")});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, QByteArray("quorvex-cli " QUORVEX_VERSION "\n"));
        r = run({QStringLiteral("--help")});
        QCOMPARE(r.status, 0);
        QVERIFY(r.out.contains("Usage: quorvex-cli [OPTIONS] [INPUT...]"));
        QVERIFY(r.out.contains("standard output already holds the bytes converted before it"));
    }

    // The dump of the whole input, also where it is made in pieces.
    void hexdump_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("empty") << QByteArray();
        // The length has to be given because the first byte is zero and would end the string at
        // once. The bytes around 20, 7E, 7F and 80 lie on both sides of the printable range.
        QTest::newRow("17 bytes") << QByteArray("\x00 ~\x7F\x80\xFF"
                                                "0123456789AB",
                                                17);
        QTest::newRow("across a piece") << random_bytes(PIECE + 40, 1);
        // The input ends exactly on a read boundary, so the last read finds nothing; this must not
        // add an empty line or drop the final line feed.
        QTest::newRow("two whole pieces") << random_bytes(2 * PIECE, 2);
    }
    void hexdump() {
        QFETCH(QByteArray, input);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("in.bin"));
        QVERIFY(write_file(path, input));
        const Run r = run({QStringLiteral("--hexdump"), path});
        QCOMPARE(r.status, 0);
        // The namespace is spelled out because inside this class the plain name finds the test
        // slot. The core's dump has no closing line feed, which the program adds, except that an
        // empty input prints nothing at all.
        const QByteArray expected = bytes(quorvex::hexdump(view(input)));
        QCOMPARE(r.out, input.isEmpty() ? QByteArray() : expected + '\n');
    }

    void roundtrip_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("out");
        const QByteArray ok_bytes("Round-trip OK (EBCDIC -> Text -> EBCDIC is identical).\n");
        const QByteArray ok_text("Round-trip OK (Text -> EBCDIC -> Text is identical).\n");
        // 600 random bytes in strict mode: page 037 gives each byte its own character, so
        // whichever values come up, they survive.
        QTest::newRow("bytes, ok")
            << QStringList{"-t", "utf-8"} << random_bytes(600, 3) << 0 << ok_bytes;
        // The accented letter does not fit in ascii, yet the trip is identical. The way back
        // starts from the decoded characters and not from the target's bytes, where a question
        // mark would have replaced it.
        QTest::newRow("bytes, ascii replace")
            << QStringList{"-e", "replace"} << QByteArray("\xC1\x51") << 0 << ok_bytes;
        // 70 becomes U+FFFD, which page 424 cannot encode, so a replacement byte comes back in its
        // place. The two bytes before it are unchanged, which gives offset 2.
        QTest::newRow("bytes, unassigned, replace")
            << QStringList{"-p", "424", "-e", "replace"} << QByteArray("\xC1\xC2\x70\xC3") << 1
            << QByteArray("Round-trip DIFFERENT (bytes changed).\n"
                          "First difference at byte offset 2.\n");
        // The dropped byte shifts the rest forward: C1 70 C2 comes back as C1 C2, and the
        // comparison first differs at offset 1, 70 against C2.
        QTest::newRow("bytes, unassigned, ignore")
            << QStringList{"-p", "424", "-e", "ignore"} << QByteArray("\xC1\x70\xC2") << 1
            << QByteArray("Round-trip DIFFERENT (bytes changed).\n"
                          "First difference at byte offset 1.\n");
        // NL reads as a line feed, which ASCII holds; without the swap it is NEL, which fails.
        QTest::newRow("bytes, swap, ascii")
            << QStringList{"--swap-lf-nl"} << QByteArray("\xC1\x15\xC2") << 0 << ok_bytes;
        QTest::newRow("text, ok") << QStringList{"-d", "a2e", "-t", "utf-8"}
                                  << QByteArray("caf\xC3\xA9\n") << 0 << ok_text;
        // The offset counts characters, not bytes. The accented letter takes two bytes, so the
        // euro sign starts at byte 2 but is character 1.
        QTest::newRow("text, euro, replace")
            << QStringList{"-d", "a2e", "-t", "utf-8", "-e", "replace"}
            << QByteArray("\xC3\xA9\xE2\x82\xAC!") << 1
            << QByteArray("Round-trip DIFFERENT (text changed).\n"
                          "First difference at character offset 1.\n");
        QTest::newRow("empty") << QStringList{"-d", "a2e"} << QByteArray() << 0 << ok_text;
    }
    // A differing trip is a verdict and not an error: it is printed on standard output, standard
    // error stays empty, and only the status of 1 tells a script.
    void roundtrip() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(int, status);
        QFETCH(QByteArray, out);
        const Run r = run(args << QStringLiteral("--roundtrip"), input);
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(r.out, out);
        QCOMPARE(r.status, status);
    }

    // Streamed over pieces, the trip gives the verdict, offset and failure of the window's
    // whole-buffer trip.
    void roundtrip_as_the_window_data() {
        QTest::addColumn<bool>("e2a");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("errors");
        QTest::addColumn<QByteArray>("input");
        // The unassigned 70 sits at offset 1048579, three bytes into the second piece. An offset
        // counted from the start of a piece would come out as 3.
        const QByteArray ebcdic =
            QByteArray(PIECE + 3, '\xC1') + "\x70\xC2" + QByteArray(9, '\x51');
        for (const char* mode : {"strict", "replace", "ignore"})
            QTest::addRow("bytes, 424, %s", mode) << true << "cp424"
                                                  << "utf-8" << mode << ebcdic;
        // The failing byte follows 1048585 good ones, so the message must carry a position from
        // the whole input, not from the second piece.
        QTest::newRow("bytes, ascii target") << true << "cp037"
                                             << "ascii"
                                             << "strict" << QByteArray(PIECE + 9, '\xC1') + '\x51';
        // A two-byte character cut by the end of the first piece.
        const QByteArray text = QByteArray(PIECE - 1, 'a') + "\xC3\xA9"
                                                             "b\xE2\x82\xAC"
                                                             "c";
        for (const char* mode : {"strict", "replace", "ignore"})
            QTest::addRow("text, %s", mode) << false << "cp037"
                                            << "utf-8" << mode << text;
        QTest::newRow("text, identical") << false << "cp037"
                                         << "utf-8"
                                         << "strict"
                                         << QByteArray(PIECE - 1, 'a') + "\xC3\xA9"
                                                                         "b";
        QTest::newRow("text, late source failure")
            << false << "cp037"
            << "ascii"
            << "strict" << QByteArray(PIECE + 2, 'a') + '\x80';
        // The four-byte sequence lacks its last byte and is cut after two by the end of the piece.
        // The decoder must carry F0 9F over and judge them together with the 98 and the b that
        // follow.
        QTest::newRow("text, bad utf-8 across pieces")
            << false << "cp037"
            << "utf-8"
            << "replace"
            << QByteArray(PIECE - 2, 'a') + "\xF0\x9F\x98"
                                            "b";
    }
    void roundtrip_as_the_window() {
        QFETCH(bool, e2a);
        QFETCH(QString, page);
        QFETCH(QString, target);
        QFETCH(QString, errors);
        QFETCH(QByteArray, input);
        const std::string cp = page.toStdString(), tg = target.toStdString(),
                          mode = errors.toStdString();

        QByteArray out;
        QByteArray err;
        // Rebuilds the expected result from the core. If either half throws, out is still empty
        // and only err is set, since out is assigned after both conversions have succeeded.
        try {
            // Stays unset when the trip is identical, which keeps that case apart from a
            // difference at offset 0.
            std::optional<std::size_t> at;
            if (e2a) {
                const Text text = ebcdic_to_text(view(input), cp, tg, mode).text;
                const Bytes back = text_to_ebcdic(text, cp, tg, mode).bytes;
                // The form with both end iterators stops at the shorter sequence, so lengths may
                // differ. If one side is a prefix of the other, the test of both ends still
                // reports a difference, at the length of the shorter one.
                const auto [a, b] =
                    std::mismatch(input.begin(), input.end(), back.begin(), back.end());
                if (a != input.end() || b != back.end())
                    at = static_cast<std::size_t>(a - input.begin());
            } else {
                // The comparison starts from the decoded text kept beside the converted bytes, not
                // from the source bytes, so the offset counts characters.
                const Conversion there = text_to_ebcdic(view(input), cp, tg, mode);
                const Text& start = there.text;
                const Text back = ebcdic_to_text(there.bytes, cp, tg, mode).text;
                const auto [a, b] =
                    std::mismatch(start.begin(), start.end(), back.begin(), back.end());
                if (a != start.end() || b != back.end())
                    at = static_cast<std::size_t>(a - start.begin());
            }
            out = !at ? QByteArray(e2a ? "Round-trip OK (EBCDIC -> Text -> EBCDIC is identical).\n"
                                       : "Round-trip OK (Text -> EBCDIC -> Text is identical).\n")
                      : QByteArray(e2a ? "Round-trip DIFFERENT (bytes changed).\n"
                                         "First difference at byte offset "
                                       : "Round-trip DIFFERENT (text changed).\n"
                                         "First difference at character offset ") +
                            QByteArray::number(qulonglong(*at)) + ".\n";
        } catch (const ConversionError& e) {
            err = QByteArray("in.dat: ") + e.what() + '\n';
        }

        // A file is used so that reads can fill whole pieces, and it is named relative to the
        // working folder so that the message starts with "in.dat" and not with a temporary path.
        QTemporaryDir dir;
        QVERIFY(write_file(dir.filePath(QStringLiteral("in.dat")), input));
        const Run r = run({QStringLiteral("--roundtrip"), QStringLiteral("-d"),
                           e2a ? QStringLiteral("e2a") : QStringLiteral("a2e"),
                           QStringLiteral("-p"), page, QStringLiteral("-t"), target,
                           QStringLiteral("-e"), errors, QStringLiteral("in.dat")},
                          {}, dir.path());
        QCOMPARE(r.err, err);
        QCOMPARE(r.out, out);
        // A differing trip and a failed conversion share status 1; with a failure out is empty and
        // so takes the same branch.
        QCOMPARE(r.status, out.startsWith("Round-trip OK") ? 0 : 1);
    }

    void records_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        // The blanks that pad the second record are kept, since they are part of its data.
        QTest::newRow("fixed to lines")
            << QStringList{"--record-length", "3"} << QByteArray("\xC1\xC2\xC3\xC4\x40\x40")
            << QByteArray("ABC\nD  \n");
        // 25 inside the first record decodes to a line feed of its own, and the record's end adds
        // another: A, two line feeds, then BC.
        QTest::newRow("fixed, line feed inside a record")
            << QStringList{"--record-length", "2"} << QByteArray("\xC1\x25\xC2\xC3")
            << QByteArray("A\n\nBC\n");
        // A mixed page's record starts in single bytes whatever the one before ended in.
        QTest::newRow("mixed page records")
            << QStringList{"-p", "930", "-t", "utf-8", "-e", "replace", "--record-length", "4"}
            << QByteArray("\x0E\x44\x81\x0F\x0E\x44\x81\x40\x62\x62\x62\x62", 12)
            << QByteArray("\xE3\x81\x82\n\xE3\x81\x82\xEF\xBF\xBD\xEF\xBF\xBD\naaaa\n");
        // Shift bytes count towards the record length: the first line takes four bytes and two
        // blanks of padding, the second one byte and five blanks.
        QTest::newRow("lines to mixed page records")
            << QStringList{"-d", "a2e", "-p", "930", "-t", "utf-8", "--record-length", "6"}
            << QByteArray("\xE3\x81\x82\na\n")
            << QByteArray("\x0E\x44\x81\x0F\x40\x40\x62\x40\x40\x40\x40\x40");
        // An empty line becomes a record of blanks, and the last line gets its record even without
        // a closing line feed.
        QTest::newRow("lines to fixed")
            << QStringList{"-d", "a2e", "--record-length", "4"} << QByteArray("AB\nCDEF\n\nG")
            << QByteArray("\xC1\xC2\x40\x40\xC3\xC4\xC5\xC6\x40\x40\x40\x40\xC7\x40\x40\x40");
        // More output than a piece holds comes from one piece of input.
        QByteArray card(1000, '\x40');
        card[0] = '\xC1';
        // 6000 bytes of input grow to 3,000,000 bytes of output, nearly three pieces, so output
        // has to be handed on while one piece of input is still being worked through.
        QTest::newRow("short lines to long records")
            << QStringList{"-d", "a2e", "--record-length", "1000"}
            << QByteArray("A\n").repeated(3000) << card.repeated(3000);
        // The length is measured in EBCDIC bytes: each accented letter takes two bytes in UTF-8
        // but one in the record, so two of them fill a record of 2.
        QTest::newRow("lines to fixed, utf-8")
            << QStringList{"-d", "a2e", "-t", "utf-8", "--record-length", "2"}
            << QByteArray("\xC3\xA9\n\xC3\xA9\xC3\xA9\n") << QByteArray("\x51\x40\x51\x51");
        // Each record starts with a four-byte descriptor whose first two bytes hold the length,
        // high byte first, and count the descriptor itself. So 6 means two bytes of data, 4 an
        // empty record and 5 one byte. The same bytes are input in one row and expected output in
        // another.
        const QByteArray variable("\x00\x06\x00\x00\xC1\xC2\x00\x04\x00\x00\x00\x05\x00\x00\xC3",
                                  15);
        QTest::newRow("rdw to lines")
            << QStringList{"--rdw"} << variable << QByteArray("AB\n\nC\n");
        QTest::newRow("lines to rdw")
            << QStringList{"-d", "a2e", "--rdw"} << QByteArray("AB\n\nC\n") << variable;
        // Empty input means no records, so neither a lone line feed nor a record of blanks may
        // appear.
        QTest::newRow("empty, fixed")
            << QStringList{"--record-length", "80"} << QByteArray() << QByteArray();
        QTest::newRow("empty, lines to rdw")
            << QStringList{"-d", "a2e", "--rdw"} << QByteArray() << QByteArray();
    }
    void records() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        check_run(args, input, {}, 0, expected);
    }

    // Nothing is cut silently; standard output holds the records before the failure and no
    // line feed after it.
    void record_failures_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("err");
        QTest::addColumn<QByteArray>("out");
        // The second record starts at offset 3 and has one byte, so two are missing. That byte is
        // still converted and written, but no line feed follows it.
        QTest::newRow("ends inside a fixed record")
            << QStringList{"--record-length", "3"} << QByteArray("\xC1\xC2\xC3\xC4")
            << on_stdin(
                   "the input ends inside the record at offset 3: 2 of its 3 bytes are missing")
            << QByteArray("ABC\nD");
        QTest::newRow("one byte short of a fixed record")
            << QStringList{"--record-length", "3"} << QByteArray("\xC1\xC2\xC3\xC4\xC5")
            << on_stdin(
                   "the input ends inside the record at offset 3: 1 of its 3 bytes are missing")
            << QByteArray("ABC\nDE");
        QTest::newRow("line too long")
            << QStringList{"-d", "a2e", "--record-length", "3"} << QByteArray("AB\nABCD\nA\n")
            << on_stdin("line 2 does not fit in a record of 3 bytes") << QByteArray("\xC1\xC2\x40");
        QTest::newRow("last line too long, no line feed")
            << QStringList{"-d", "a2e", "--record-length", "1"} << QByteArray("A\nBC")
            << on_stdin("line 2 does not fit in a record of 1 bytes") << QByteArray("\xC1");
        // The two length bytes reach 65535, and the descriptor takes 4 of that, which leaves 65531
        // for data. This line is one byte longer.
        QTest::newRow("line too long for an rdw")
            << QStringList{"-d", "a2e", "--rdw"} << QByteArray(65532, 'x')
            << on_stdin("line 1 does not fit in a variable-length record, which holds at most "
                        "65531 bytes")
            << QByteArray();
        // The first record occupies offsets 0 to 4, so the second descriptor is at 5. Its length
        // of 3 could not even cover the descriptor.
        QTest::newRow("rdw length below 4")
            << QStringList{"--rdw"} << QByteArray("\x00\x05\x00\x00\xC1\x00\x03\x00\x00", 9)
            << on_stdin("malformed record descriptor word 00 03 00 00 at offset 5: its length is "
                        "less than 4")
            << QByteArray("A\n");
        QTest::newRow("rdw with nonzero bytes")
            << QStringList{"--rdw"} << QByteArray("\x00\x05\x01\x00\xC1", 5)
            << on_stdin("malformed record descriptor word 00 05 01 00 at offset 0: its last two "
                        "bytes are not zero")
            << QByteArray();
        QTest::newRow("ends inside an rdw")
            << QStringList{"--rdw"} << QByteArray("\x00\x05\x00\x00\xC1\x00", 6)
            << on_stdin("the input ends inside the record descriptor word at offset 5")
            << QByteArray("A\n");
        // The missing bytes are counted against the full length, descriptor included: 8 announced,
        // 5 present, 3 missing.
        QTest::newRow("ends inside rdw data")
            << QStringList{"--rdw"} << QByteArray("\x00\x08\x00\x00\xC1", 5)
            << on_stdin("the input ends inside the record at offset 0: 3 of its 8 bytes are "
                        "missing")
            << QByteArray("A");
        // The bad byte is the first of the second record but offset 2 of the input. The expected
        // message comes from converting the input as one buffer, so positions must not restart at
        // each record.
        const QByteArray accented("\xC1\xC1\x51\xC1\xC1\xC1");
        QTest::newRow("encode failure in a record")
            << QStringList{"--record-length", "2"} << accented
            << on_stdin(e2a_message(accented, "cp037", "ascii", "strict")) << QByteArray("AA\n");
        // C could be encoded, but nothing of the failing line is written. The line feed before it
        // counts in the position, as it does in the whole-buffer message.
        const QByteArray euro("AB\nC\xE2\x82\xAC\nDE\n");
        QTest::newRow("encode failure in a line")
            << QStringList{"-d", "a2e", "-t", "utf-8", "--record-length", "2"} << euro
            << on_stdin(a2e_message(euro, "cp037", "utf-8", "strict")) << QByteArray("\xC1\xC2");
    }
    void record_failures() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, err);
        QFETCH(QByteArray, out);
        check_run(args, input, err, 1, out);
    }

    void swap_lf_nl_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("records");
        QTest::newRow("1047, utf-8") << "1047"
                                     << "utf-8" << QStringList{};
        QTest::newRow("037, latin-1") << "037"
                                      << "latin-1" << QStringList{};
        // Page 1141 has the euro sign, which latin-1 lacks, so the strict trip over all its bytes
        // needs utf-8.
        QTest::newRow("1141, utf-8, rdw") << "1141"
                                          << "utf-8" << QStringList{"--rdw"};
    }
    // z/OS UNIX text has NL 0x15 at its line ends: with the swap it reads as lines, NEL comes from
    // 0x25, and every byte survives the trip through both directions.
    void swap_lf_nl() {
        QFETCH(QString, page);
        QFETCH(QString, target);
        QFETCH(QStringList, records);
        const QStringList common = QStringList{"--swap-lf-nl", "-p", page, "-t", target} + records;
        // With the swap, 15 gives a line feed and 25 gives NEL. The descriptor row has no 15,
        // because a line feed inside a record would split it in two on the way back.
        const QByteArray lines = records.isEmpty() ? QByteArray("\xC1\x15\xC2\x25\xC3")
                                                   : QByteArray("\x00\x07\x00\x00\xC1\x25\xC2", 7);
        Run r = run(common, lines);
        QCOMPARE(r.status, 0);
        const QByteArray nel = target == "utf-8" ? QByteArray("\xC2\x85") : QByteArray("\x85");
        QCOMPARE(r.out.toHex(' '),
                 (records.isEmpty() ? "A\nB" + nel + "C" : "A" + nel + "B\n").toHex(' '));

        QByteArray all(256, '\0');
        for (int b = 0; b < 256; ++b)
            all[b] = static_cast<char>(b);
        // The header 01 04 is 260, the 256 data bytes plus the descriptor's 4. The 15 is replaced
        // by a blank for the same reason as above, and the change is made in all itself, so the
        // comparison at the end sees it too.
        if (!records.isEmpty())
            all = QByteArray("\x01\x04\x00\x00", 4) + all.replace('\x15', '\x40');
        r = run(common, all);
        QCOMPARE(r.status, 0);
        // Going back with the same options tests the swap in the other direction as well: if only
        // one side swapped, 15 and 25 would trade places.
        const Run back = run(QStringList{"-d", "a2e"} + common, r.out);
        QCOMPARE(back.err, QByteArray());
        QCOMPARE(back.out.toHex(' '), all.toHex(' '));
    }

    // A named output file appears complete or not at all, unlike standard output, which keeps what
    // was written before the failure.
    void failure_leaves_no_output_file() {
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("in.ebc"));
        // The failure comes after the first piece has been written.
        QVERIFY(write_file(input, QByteArray(3 * PIECE, '\xC1') + '\x51'));
        const QString fresh = dir.filePath(QStringLiteral("fresh.txt"));
        const QString kept = dir.filePath(QStringLiteral("kept.txt"));
        QVERIFY(write_file(kept, "old content"));

        Run r = run({input, QStringLiteral("-o"), fresh});
        QCOMPARE(r.status, 1);
        QVERIFY(!QFile::exists(fresh));
        r = run({input, QStringLiteral("--output"), kept});
        QCOMPARE(r.status, 1);
        QCOMPARE(read_file(kept), QByteArray("old content"));
        // Hidden files are listed too, so a temporary file left behind by the failed runs would be
        // noticed.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"in.ebc", "kept.txt"}));

        // The same input succeeds with latin-1, which can hold the last character, and then the
        // old content is replaced in full.
        r = run(
            {QStringLiteral("-t"), QStringLiteral("latin-1"), input, QStringLiteral("-o"), kept});
        QCOMPARE(r.status, 0);
        QCOMPARE(read_file(kept), QByteArray(3 * PIECE, 'A') + '\xE9');
    }

    // A pipe hands over less than a piece at a time; the result is that of the whole buffer.
    void pipe_input() {
        // Random bytes suit strict mode here because the characters of page 037 are exactly those
        // of latin-1, which utf-8 holds as well.
        const QByteArray input = random_bytes(3 * PIECE + 7, 4);
        for (const char* target : {"latin-1", "utf-8"}) {
            const Run r = run(
                {QStringLiteral("-t"), QString::fromLatin1(target), QStringLiteral("-")}, input);
            QCOMPARE(r.status, 0);
            QVERIFY(r.out == bytes(ebcdic_to_text(view(input), "cp037", target, "strict").bytes));
        }
        // The two-byte and three-byte characters come right after the first 1048576 bytes, and a
        // pipe may cut them anywhere. Page 1148 is used because it has the euro sign. This run
        // names no input at all, where the loop above passes "-".
        const QByteArray text =
            QByteArray(PIECE, 'a') + "\xC3\xA9\xE2\x82\xAC" + QByteArray(PIECE, 'z');
        const Run r = run({QStringLiteral("-d"), QStringLiteral("a2e"), QStringLiteral("-t"),
                           QStringLiteral("utf-8"), QStringLiteral("-p"), QStringLiteral("1148")},
                          text);
        QCOMPARE(r.status, 0);
        QVERIFY(r.out == bytes(text_to_ebcdic(view(text), "cp1148", "utf-8", "strict").bytes));
    }

    // One bad input must not stop the others, and the final status still reports it.
    void several_inputs_one_failing() {
        QTemporaryDir dir;
        const QDir here(dir.path());
        QVERIFY(here.mkdir(QStringLiteral("out")));
        QVERIFY(write_file(here.filePath(QStringLiteral("PAYROLL.EBC")), HELLO_037));
        // Holds a letter that ascii cannot encode, so this is the input that fails.
        QVERIFY(write_file(here.filePath(QStringLiteral("bad.tar.gz")), "\xC1\x51"));
        QVERIFY(write_file(here.filePath(QStringLiteral(".profile")), "\xC1"));
        QVERIFY(write_file(here.filePath(QStringLiteral("report.")), "\xC2\xC3"));

        const Run r = run({QStringLiteral("--output-dir"), QStringLiteral("out"),
                           QStringLiteral("PAYROLL.EBC"), QStringLiteral("bad.tar.gz"),
                           QStringLiteral(".profile"), QStringLiteral("report.")},
                          {}, here.path());
        QCOMPARE(r.status, 1);
        QCOMPARE(r.out, QByteArray());
        // One line per input, in the order given. Only the last extension is dropped for the
        // output name: the leading dot of .profile does not start one, and the trailing dot of
        // "report." goes. A single byte is reported in the singular.
        QCOMPARE(r.err, "PAYROLL.EBC -> out/PAYROLL_ascii.txt: 5 bytes\n"
                        "bad.tar.gz: " +
                            e2a_message("\xC1\x51", "cp037", "ascii", "strict") +
                            "\n"
                            ".profile -> out/.profile_ascii.txt: 1 byte\n"
                            "report. -> out/report_ascii.txt: 2 bytes\n");
        // The failed input must leave no file here, not even an empty or hidden one.
        QCOMPARE(QDir(here.filePath(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{".profile_ascii.txt", "PAYROLL_ascii.txt", "report_ascii.txt"}));
        QCOMPARE(read_file(here.filePath(QStringLiteral("out/PAYROLL_ascii.txt"))),
                 QByteArray("Hello"));

        // A missing input ends in the status of an I/O error; the other input is still converted.
        const Run a2e =
            run({QStringLiteral("-d"), QStringLiteral("a2e"), QStringLiteral("--output-dir"),
                 QStringLiteral("out"), QStringLiteral("missing.txt"),
                 QStringLiteral("out/PAYROLL_ascii.txt")},
                {}, here.path());
        QCOMPARE(a2e.status, 3);
        QCOMPARE(a2e.err, "missing.txt: No such file or directory\n"
                          "out/PAYROLL_ascii.txt -> out/PAYROLL_ascii_ebcdic.bin: 5 bytes\n");
        QCOMPARE(read_file(here.filePath(QStringLiteral("out/PAYROLL_ascii_ebcdic.bin"))),
                 HELLO_037);
    }

    // Both inputs map to out/x_ascii.txt. The first keeps it, and the second is refused with
    // status 3 instead of replacing it, so the file still reads Hello and not A.
    void same_name_in_two_folders() {
        QTemporaryDir dir;
        const QDir here(dir.path());
        QVERIFY(here.mkpath(QStringLiteral("a")) && here.mkpath(QStringLiteral("b")) &&
                here.mkpath(QStringLiteral("out")));
        QVERIFY(write_file(here.filePath(QStringLiteral("a/x.ebc")), HELLO_037));
        QVERIFY(write_file(here.filePath(QStringLiteral("b/x.ebc")), "\xC1"));
        const Run r = run({QStringLiteral("--output-dir"), QStringLiteral("out"),
                           QStringLiteral("a/x.ebc"), QStringLiteral("b/x.ebc")},
                          {}, here.path());
        QCOMPARE(r.status, 3);
        QCOMPARE(r.err, "a/x.ebc -> out/x_ascii.txt: 5 bytes\n"
                        "b/x.ebc: not converted, out/x_ascii.txt already holds the output of an "
                        "earlier input\n");
        QCOMPARE(read_file(here.filePath(QStringLiteral("out/x_ascii.txt"))), QByteArray("Hello"));
    }

    // The program, its man page and the Dask runner land where the install rules put them.
    void installed() {
        // Installs into a temporary prefix, so the system is not touched. The build folder must
        // already hold a finished build, since installing does not build.
        QTemporaryDir prefix;
        QProcess install;
        // Merging the channels puts CMake's error text into what readAll() returns for the failure
        // message.
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral(QUORVEX_CMAKE_COMMAND),
                      {QStringLiteral("--install"), QStringLiteral(QUORVEX_BUILD_DIR),
                       QStringLiteral("--prefix"), prefix.path()});
        QVERIFY(install.waitForFinished(60000));
        QVERIFY2(install.exitCode() == 0, install.readAll());
        // filePath() accepts only relative paths, so the two install directories must be
        // configured relative to the prefix.
        QVERIFY(
            QFileInfo(prefix.filePath(QStringLiteral(QUORVEX_INSTALL_MANDIR "/man1/quorvex-cli.1")))
                .isFile());
        const QFileInfo dask(
            prefix.filePath(QStringLiteral(QUORVEX_INSTALL_BINDIR "/quorvex-dask")));
        // A script installed as plain data would exist but not run, hence the second check on its
        // permissions.
        QVERIFY2(dask.isFile() && dask.isExecutable(), qPrintable(dask.filePath()));
        QProcess installed;
        // Runs the installed copy and not the one in the build folder, which shows that it starts
        // from its new place.
        installed.start(prefix.filePath(QStringLiteral(QUORVEX_INSTALL_BINDIR "/quorvex-cli")),
                        {QStringLiteral("--version")});
        QVERIFY(installed.waitForFinished());
        QCOMPARE(installed.readAllStandardOutput(),
                 QByteArray("quorvex-cli " QUORVEX_VERSION "\n"));
    }

    void progress() {
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("in.ebc"));
        QVERIFY(write_file(input, HELLO_037));
        Run r = run({QStringLiteral("--progress"), input});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, QByteArray("Hello"));
        // The carriage return sends the cursor back to the start so that each update overwrites
        // the last. Five bytes fit in one read, so the first update already says 100%. Standard
        // output must hold nothing but the text.
        QVERIFY2(r.err.startsWith('\r' + input.toUtf8() + ": 100%"), r.err);
        QVERIFY(r.err.endsWith(" left\n"));
        // Standard error is no terminal here, so there is none by default.
        r = run({input});
        QCOMPARE(r.err, QByteArray());
    }
};

// Creates a QCoreApplication without a GUI, so the tests run where there is no display.
QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
