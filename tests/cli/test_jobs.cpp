#include "tests/cli/run_cli.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <random>
#include <sys/stat.h>

using cli_test::read_file;
using cli_test::Run;

namespace {

// Ranges start at a piece (1 MiB) each; four and a half pieces make four ranges.
constexpr qsizetype SIZE = (1 << 20) * 9 / 2;
constexpr int JOBS = 4;

Run run(const QStringList& args, const QString& folder) {
    return cli_test::run(args, {}, folder);
}

bool write_file(const QString& path, const QByteArray& content) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

QByteArray pick(const QByteArray& alphabet, qsizetype size, unsigned seed) {
    std::mt19937 rng(seed);
    QByteArray b(size, '\0');
    for (char& c : b)
        c = alphabet[static_cast<qsizetype>(rng() % static_cast<unsigned>(alphabet.size()))];
    return b;
}

QByteArray all_bytes() {
    QByteArray b;
    for (int i = 0; i < 256; ++i)
        b += static_cast<char>(i);
    return b;
}

// Letters, digits and spaces, the same bytes in every page.
const QByteArray EBCDIC_TEXT("\x40\xC1\xC2\xC3\xC4\xC5\xC6\xC7\xC8\xC9\xD1\xD5\xE2\xE9\xF0\xF9");

QByteArray text_lines(qsizetype size, bool utf8) {
    std::mt19937 rng(7);
    // Every character has a byte in IBM 1140, the euro sign included.
    const QList<QByteArray> words =
        utf8 ? QList<QByteArray>{"caf\xC3\xA9", "na\xC3\xAFve",      "word", "\xE2\x82\xAC",
                                 "a",           "gr\xC3\xB6\xC3\x9F"}
             : QList<QByteArray>{"caf\xE9", "word", "a", "\xFC"};
    QByteArray t;
    while (t.size() < size) {
        for (unsigned n = rng() % 12; n > 0; --n)
            t += words[static_cast<qsizetype>(rng() % static_cast<unsigned>(words.size()))] + ' ';
        t += '\n';
    }
    return t;
}

QByteArray variable_records(qsizetype size) {
    std::mt19937 rng(9);
    QByteArray f;
    while (f.size() < size) {
        const unsigned n = rng() % 700;
        f += static_cast<char>((n + 4) >> 8);
        f += static_cast<char>((n + 4) & 0xFF);
        f += QByteArray(2, '\0');
        f += pick(EBCDIC_TEXT, n, n);
    }
    return f;
}

QByteArray input_of(const QString& kind) {
    if (kind == "random")
        return pick(all_bytes(), SIZE, 1);
    if (kind == "ebcdic text")
        return pick(EBCDIC_TEXT, SIZE, 2);
    if (kind == "utf-8 lines")
        return text_lines(SIZE, true);
    if (kind == "latin-1 lines")
        return text_lines(SIZE, false);
    return variable_records(SIZE);
}

// The range starts of --plan for `args` on the file at `path`.
QList<qint64> range_starts(const QStringList& args, const QString& path, const QString& folder) {
    const Run r = run(args + QStringList{"--plan", QString::number(JOBS), path}, folder);
    QList<qint64> starts;
    for (const QByteArray& line : r.out.split('\n'))
        if (!line.isEmpty())
            starts += QJsonDocument::fromJson(line).object()["offset"].toInteger();
    return starts;
}

} // namespace

class TestJobs : public QObject {
    Q_OBJECT

private slots:
    // One large input in ranges on several workers gives the bytes, the message and the status of
    // one worker. Each change is put at a range's start (as the plan of the unchanged input cuts
    // it) plus `at`, to fail just before, on or after the cut.
    void ranges_equal_one_worker_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QList<int>>("edges"); // which range starts the changes go to
        QTest::addColumn<QList<int>>("at");    // how far from them
        QTest::addColumn<QList<QByteArray>>("put");
        QTest::addColumn<QByteArray>("tail"); // added at the end
        const QList<int> none;
        const QList<QByteArray> nothing;
        QTest::newRow("latin-1") << QStringList{"-t", "latin-1"} << "random" << none << none
                                 << nothing << QByteArray();
        QTest::newRow("utf-8") << QStringList{"-t", "utf-8"} << "random" << none << none << nothing
                               << QByteArray();
        QTest::newRow("ascii, replace")
            << QStringList{"-e", "replace"} << "random" << none << none << nothing << QByteArray();
        QTest::newRow("ignore, cp424") << QStringList{"-p", "424", "-e", "ignore", "-t", "utf-8"}
                                       << "random" << none << none << nothing << QByteArray();
        QTest::newRow("swap lf and nl") << QStringList{"-t", "utf-8", "--swap-lf-nl"} << "random"
                                        << none << none << nothing << QByteArray();
        for (const int at : {-1, 0, 1})
            QTest::addRow("unassigned byte at a cut %+d", at)
                << QStringList{"-p", "424"} << "ebcdic text" << QList<int>{2} << QList<int>{at}
                << QList<QByteArray>{"\x70"} << QByteArray();
        QTest::newRow("encode failure, then a decode failure in a later range")
            << QStringList{"-p", "424"} << "ebcdic text" << QList<int>{1, 3} << QList<int>{-1, 5}
            << QList<QByteArray>{"\x51", "\x70"} << QByteArray();
        QTest::newRow("encode failures in two ranges")
            << QStringList{"-p", "424"} << "ebcdic text" << QList<int>{3, 2} << QList<int>{0, 0}
            << QList<QByteArray>{"\x51", "\x51"} << QByteArray();
        QTest::newRow("fixed records") << QStringList{"--record-length", "96", "-t", "utf-8"}
                                       << "random" << none << none << nothing << QByteArray();
        QTest::newRow("fixed records, the last one short")
            << QStringList{"--record-length", "96"} << "ebcdic text" << none << none << nothing
            << QByteArray(7, '\x40');
        QTest::newRow("descriptor words") << QStringList{"--rdw", "-t", "latin-1"} << "records"
                                          << none << none << nothing << QByteArray();
        QTest::newRow("descriptor words, utf-8") << QStringList{"--rdw", "-t", "utf-8"} << "records"
                                                 << none << none << nothing << QByteArray();
        // Failure positions count the records' data, without their descriptor words.
        QTest::newRow("descriptor words, failures in later ranges")
            << QStringList{"--rdw", "-p", "424"} << "records" << QList<int>{2, 3}
            << QList<int>{-1, 1} << QList<QByteArray>{"\x51", "\x70"} << QByteArray();
        QTest::newRow("descriptor words, an encode failure in a later range")
            << QStringList{"--rdw", "-t", "utf-8", "-p", "424"} << "records" << QList<int>{2}
            << QList<int>{-1} << QList<QByteArray>{"\x70"} << QByteArray();
        QTest::newRow("malformed descriptor word at a cut")
            << QStringList{"--rdw"} << "records" << QList<int>{2} << QList<int>{2}
            << QList<QByteArray>{"\x01"} << QByteArray();
        QTest::newRow("an encode failure, then a record cut by the end")
            << QStringList{"--rdw"} << "records" << QList<int>{1} << QList<int>{8}
            << QList<QByteArray>{"\x51"} << QByteArray("\x00\x30\x00\x00\xC1", 5);
        QTest::newRow("a2e utf-8")
            << QStringList{"-d", "a2e", "-p", "1140", "-t", "utf-8", "-e", "replace"}
            << "utf-8 lines" << none << none << nothing << QByteArray();
        for (const int at : {-2, 0, 1})
            QTest::addRow("a2e utf-8, no mapping at a cut %+d", at)
                << QStringList{"-d", "a2e", "-p", "1140", "-t", "utf-8"} << "utf-8 lines"
                << QList<int>{2} << QList<int>{at} << QList<QByteArray>{"\xE6\x97\xA5"}
                << QByteArray();
        QTest::newRow("a2e utf-8, a lead byte before a cut")
            << QStringList{"-d", "a2e", "-p", "1140", "-t", "utf-8"} << "utf-8 lines"
            << QList<int>{1, 3} << QList<int>{-1, 0} << QList<QByteArray>{"\xE2", "\xE6\x97\xA5"}
            << QByteArray();
        QTest::newRow("a2e utf-8, cut short at the end")
            << QStringList{"-d", "a2e", "-p", "1140", "-t", "utf-8"} << "utf-8 lines"
            << QList<int>{1} << QList<int>{0} << QList<QByteArray>{"\xE6\x97\xA5"}
            << QByteArray("\xE2\x82");
        QTest::newRow("a2e utf-8, replace, stray continuation bytes")
            << QStringList{"-d", "a2e", "-p", "1140", "-t", "utf-8", "-e", "replace"}
            << "utf-8 lines" << QList<int>{2} << QList<int>{3} << QList<QByteArray>{"\x80\x80"}
            << QByteArray();
        QTest::newRow("a2e latin-1 lines to fixed records")
            << QStringList{"-d", "a2e", "-t", "latin-1", "--record-length", "120"}
            << "latin-1 lines" << none << none << nothing << QByteArray("no line feed");
        QTest::newRow("a2e utf-8 lines to descriptor words")
            << QStringList{"-d", "a2e", "-p", "1140", "-t", "utf-8", "--rdw"} << "utf-8 lines"
            << none << none << nothing << QByteArray();
        const QByteArray long_line = QByteArray(130, 'x') + '\n';
        QTest::newRow("a2e a line too long, its number in the whole")
            << QStringList{"-d", "a2e", "-p", "1140", "-t", "utf-8", "--record-length", "120"}
            << "utf-8 lines" << QList<int>{3} << QList<int>{0} << QList<QByteArray>{long_line}
            << QByteArray();
        // The output stopped at the character without a byte: the long line is not checked.
        QTest::newRow("a2e an encode failure, then a line too long")
            << QStringList{"-d", "a2e", "-p", "1140", "-t", "utf-8", "--record-length", "120"}
            << "utf-8 lines" << QList<int>{1, 3} << QList<int>{0, 0}
            << QList<QByteArray>{"\xE6\x97\xA5", long_line} << QByteArray();
    }
    void ranges_equal_one_worker() {
        QFETCH(QStringList, args);
        QFETCH(QString, kind);
        QFETCH(QList<int>, edges);
        QFETCH(QList<int>, at);
        QFETCH(QList<QByteArray>, put);
        QFETCH(QByteArray, tail);
        QTemporaryDir dir;
        QByteArray input = input_of(kind);
        QVERIFY(write_file(dir.filePath("in"), input));
        const QList<qint64> starts = range_starts(args, "in", dir.path());
        QCOMPARE(starts.size(), JOBS);
        // Into text, the changes go in between characters; over the bytes elsewhere.
        const bool text = kind.endsWith("lines");
        for (qsizetype i = edges.size() - 1; i >= 0; --i) {
            qsizetype spot = starts[edges[i]] + at[i];
            while (text && (static_cast<unsigned char>(input[spot]) & 0xC0) == 0x80)
                --spot;
            if (text)
                input.insert(spot, put[i]);
            else
                input.replace(spot, put[i].size(), put[i]);
        }
        input += tail;
        QVERIFY(write_file(dir.filePath("in"), input));

        const Run one = run(args + QStringList{"--jobs", "1", "in", "-o", "one"}, dir.path());
        const Run many = run(
            args + QStringList{"--jobs", QString::number(JOBS), "in", "-o", "many"}, dir.path());
        QCOMPARE(many.err, one.err);
        QCOMPARE(many.status, one.status);
        QVERIFY(read_file(dir.filePath("many")) == read_file(dir.filePath("one")));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(),
                 one.status == 0 ? 3 : 1);
        // On tmpfs the workers write through a mapping of the output.
        const QTemporaryDir memory(QDir("/dev/shm").exists()
                                       ? "/dev/shm/test_jobs-XXXXXX"
                                       : QDir::tempPath() + "/test_jobs-XXXXXX");
        const Run mapped = run(args + QStringList{"--jobs", QString::number(JOBS), "in", "-o",
                                                  memory.filePath("many")},
                               dir.path());
        QCOMPARE(mapped.err, one.err);
        QCOMPARE(mapped.status, one.status);
        QVERIFY(read_file(memory.filePath("many")) == read_file(dir.filePath("one")));
        QCOMPARE(QDir(memory.path()).entryList(QDir::Files | QDir::Hidden).size(),
                 one.status == 0 ? 1 : 0);

        // The planned ranges, each converted alone, join into the same output; a range that fails
        // alone tells the whole input's failure, naming the same places.
        QByteArray joined;
        QByteArray failure;
        int failed = 0;
        for (const QByteArray& line :
             run(args + QStringList{"--plan", "3", "in"}, dir.path()).out.split('\n')) {
            if (line.isEmpty())
                continue;
            const QJsonObject r = QJsonDocument::fromJson(line).object();
            const QString range =
                QString("%1:%2").arg(r["offset"].toInteger()).arg(r["length"].toInteger());
            const Run part = run(args + QStringList{"--range", range, "in"}, dir.path());
            joined += part.out;
            if (part.status != 0) {
                failure = part.err;
                ++failed;
            }
        }
        if (one.status == 0)
            QVERIFY(joined == read_file(dir.filePath("one")));
        if (failed == 1)
            QCOMPARE(failure, one.err);
        QCOMPARE(failed > 0, one.status != 0);
    }

    // A batch on several workers converts every input as one worker does and reports them in the
    // order given, a failing one included.
    void batch_equals_one_worker() {
        QTemporaryDir dir;
        QStringList inputs;
        for (int i = 0; i < 9; ++i) {
            const QString name = QString("in%1.bin").arg(i);
            QByteArray content = pick(EBCDIC_TEXT, 300000 + 1000 * i, static_cast<unsigned>(i));
            if (i == 4)
                content[777] = '\x51';
            QVERIFY(write_file(dir.filePath(name), content));
            inputs += name;
        }
        inputs += "missing.bin";
        QDir(dir.path()).mkdir("one");
        QDir(dir.path()).mkdir("many");
        const Run one = run(QStringList{"--jobs", "1", "--output-dir", "one"} + inputs, dir.path());
        const Run many =
            run(QStringList{"--jobs", "5", "--output-dir", "many"} + inputs, dir.path());
        QCOMPARE(QString(many.err).replace("many/", "one/"), QString(one.err));
        QCOMPARE(many.status, one.status);
        QCOMPARE(one.status, 3);
        const QStringList made = QDir(dir.filePath("one")).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(made.size(), 8);
        QCOMPARE(QDir(dir.filePath("many")).entryList(QDir::Files | QDir::Hidden), made);
        for (const QString& f : made)
            QVERIFY(read_file(dir.filePath("many/" + f)) == read_file(dir.filePath("one/" + f)));
    }

    // A write that fails while later pieces wait to be written ends the run with its message.
    void write_failure_with_pieces_in_flight() {
        QTemporaryDir dir;
        QVERIFY(write_file(dir.filePath("in"), pick(EBCDIC_TEXT, SIZE, 3)));
        for (const char* jobs : {"1", "4"}) {
            const Run r = run({"--jobs", jobs, "-t", "utf-8", "in", "-o", "/dev/full"}, dir.path());
            QCOMPARE(r.err, QByteArray("/dev/full: No space left on device\n"));
            QCOMPARE(r.status, 3);
        }
    }

    // Written through a mapping on tmpfs, an output that is there keeps its mode, and one with
    // other hard links is rewritten in place, so every link sees the new content.
    void mapped_output_keeps_mode_and_links_data() {
        QTest::addColumn<QString>("setup");
        QTest::newRow("new file") << "true";
        QTest::newRow("file that is there") << "echo old > out; chmod 640 out";
        QTest::newRow("file with another link") << "echo old > out; chmod 640 out; ln out link";
    }
    void mapped_output_keeps_mode_and_links() {
        QFETCH(QString, setup);
        QTemporaryDir dir;
        const QTemporaryDir memory(QDir("/dev/shm").exists()
                                       ? "/dev/shm/test_jobs-XXXXXX"
                                       : QDir::tempPath() + "/test_jobs-XXXXXX");
        const QByteArray input = pick(all_bytes(), SIZE, 5);
        QVERIFY(write_file(dir.filePath("in"), input));
        QCOMPARE(QProcess::execute("/bin/sh", {"-c", "cd \"$0\" && " + setup, memory.path()}), 0);
        const Run one = run({"--jobs", "1", "-t", "latin-1", "in", "-o", "one"}, dir.path());
        const Run many = run(
            {"--jobs", QString::number(JOBS), "-t", "latin-1", "in", "-o", memory.filePath("out")},
            dir.path());
        QCOMPARE(many.err, QByteArray());
        QCOMPARE(many.status, 0);
        const QByteArray expected = read_file(dir.filePath("one"));
        QCOMPARE(expected.size(), SIZE);
        QVERIFY(read_file(memory.filePath("out")) == expected);
        struct stat out {};
        QCOMPARE(::stat(QFile::encodeName(memory.filePath("out")).constData(), &out), 0);
        if (setup.contains("chmod"))
            QCOMPARE(out.st_mode & 07777, mode_t{0640});
        if (setup.contains("ln")) {
            struct stat link {};
            QCOMPARE(::stat(QFile::encodeName(memory.filePath("link")).constData(), &link), 0);
            QCOMPARE(link.st_ino, out.st_ino);
            QVERIFY(read_file(memory.filePath("link")) == expected);
        }
        QCOMPARE(QDir(memory.path()).entryList(QDir::Files | QDir::Hidden).size(),
                 setup.contains("ln") ? 2 : 1);
    }

    // An output that does not fit fails with the message and status of one worker and leaves
    // nothing, also where the sizes were guessed wrong and the output is written again.
    void output_failures_equal_one_worker_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("limit");
        QTest::addColumn<QByteArray>("err");
        QTest::newRow("full file system") << QStringList{"-t", "latin-1"} << "tmpfs"
                                          << QByteArray("out/x: No space left on device\n");
        QTest::newRow("full file system, sizes guessed wrong")
            << QStringList{"-d", "a2e", "-p", "1140", "-t", "utf-8", "-e", "replace"} << "tmpfs"
            << QByteArray("out/x: No space left on device\n");
        QTest::newRow("file size limit") << QStringList{"-t", "latin-1"} << "ulimit -f 1000"
                                         << QByteArray("out/x: File too large\n");
        QTest::newRow("file size limit, sizes guessed wrong")
            << QStringList{"-d", "a2e", "-p", "1140", "-t", "utf-8", "-e", "replace"}
            << "ulimit -f 1000" << QByteArray("out/x: File too large\n");
    }
    void output_failures_equal_one_worker() {
        QFETCH(QStringList, args);
        QFETCH(QString, limit);
        QFETCH(QByteArray, err);
        QTemporaryDir dir;
        QVERIFY(write_file(dir.filePath("in"), pick(all_bytes(), SIZE, 4)));
        QVERIFY(QDir(dir.path()).mkdir("out"));
        // A file system of 1 MiB, where only root may mount one.
        struct Mount {
            QString folder;
            bool mounted = false;
            ~Mount() {
                if (mounted)
                    QProcess::execute("umount", {folder});
            }
        } small{dir.filePath("out")};
        if (limit == "tmpfs") {
            small.mounted = QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=1m", "tmpfs",
                                                        small.folder}) == 0;
            if (!small.mounted)
                QSKIP("cannot mount a file system here");
        }
        const QString before = limit == "tmpfs" ? QString() : limit + "; ";
        for (const char* jobs : {"1", "4"}) {
            QProcess run;
            run.setWorkingDirectory(dir.path());
            run.start("/bin/sh", QStringList{"-c", before + "exec \"$0\" \"$@\"", QUORVEX_CLI,
                                             "--jobs", jobs} +
                                     args + QStringList{"in", "-o", "out/x"});
            QVERIFY(run.waitForFinished(-1));
            QCOMPARE(run.exitStatus(), QProcess::NormalExit);
            QCOMPARE(run.readAllStandardError(), err);
            QCOMPARE(run.exitCode(), 3);
            QCOMPARE(QDir(small.folder).entryList(QDir::Files | QDir::Hidden), QStringList());
        }
    }

    void usage_errors_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("range without a colon")
            << QStringList{"--range", "12", "in"} << QByteArray("'12' is not OFFSET:LENGTH");
        QTest::newRow("range past the end")
            << QStringList{"--range", "10:2000", "in"} << QByteArray("past the end of the file");
        QTest::newRow("range inside a record")
            << QStringList{"--record-length", "80", "--range", "40:80", "in"}
            << QByteArray("offset 40 is not a place where the input can be cut");
        QTest::newRow("plan of standard input")
            << QStringList{"--plan", "2", "-"} << QByteArray("one input file");
    }
    void usage_errors() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, message);
        QTemporaryDir dir;
        QVERIFY(write_file(dir.filePath("in"), QByteArray(800, '\x40')));
        const Run r = run(args, dir.path());
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains(message), r.err.constData());
        QVERIFY(r.out.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestJobs)
#include "test_jobs.moc"
