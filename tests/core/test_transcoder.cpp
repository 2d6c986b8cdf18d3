#include "core/conversion.h"
#include "core/detail/kernels.h"
#include "core/tables.h"
#include "core/transcoder.h"

#include <QTest>

#include <random>

using namespace quorvex;

namespace {

struct Outcome {
    Bytes bytes;
    std::string error;
    bool operator==(const Outcome&) const = default;
};

char* toString(const Outcome& o) {
    return QTest::toString(QByteArray::fromStdString(o.error + " | " + o.bytes).toHex(' '));
}

Outcome whole(bool e2a, std::string_view in, std::string_view page, std::string_view other,
              std::string_view mode) {
    try {
        return {e2a ? ebcdic_to_text(in, page, other, mode).bytes
                    : text_to_ebcdic(in, page, other, mode).bytes,
                {}};
    } catch (const ConversionError& e) {
        return {{}, e.what()};
    }
}

// Feeds the input cut at the given points; the bytes are kept only when nothing failed.
Outcome chunked(bool e2a, std::string_view in, std::string_view page, std::string_view other,
                std::string_view mode, const std::vector<std::size_t>& cuts) {
    try {
        Transcoder t = e2a ? Transcoder::ebcdic_to_target(page, other, mode)
                           : Transcoder::source_to_ebcdic(other, page, mode);
        Bytes out;
        std::size_t at = 0;
        for (std::size_t cut : cuts) {
            t.feed(in.substr(at, cut - at), out);
            at = cut;
        }
        t.feed(in.substr(at), out);
        t.finish(out);
        return {out, {}};
    } catch (const ConversionError& e) {
        return {{}, e.what()};
    }
}

} // namespace

class TestTranscoder : public QObject {
    Q_OBJECT

private slots:
    void every_split_data() {
        QTest::addColumn<bool>("e2a");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("other");
        const QByteArray utf8_mix("A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xE2\x82\x41\xC0\xAF"
                                  "\xED\xA0\x80\xF0\x9F\x98");
        QTest::newRow("utf-8 mix") << false << utf8_mix << "cp037"
                                   << "utf-8";
        QTest::newRow("utf-8 bom") << false << QByteArray("\xEF\xBB\xBFHi\xC3") << "cp1140"
                                   << "utf-8";
        QTest::newRow("utf-8 valid")
            << false << QByteArray("Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC 1") << "cp1141"
            << "utf-8";
        QTest::newRow("ascii source") << false << QByteArray("Hi\x80\xFFok") << "cp500"
                                      << "ascii";
        QTest::newRow("latin-1 source") << false << QByteArray("caf\xE9 \xA4\xFF") << "cp037"
                                        << "latin-1";
        QTest::newRow("katakana") << false << QByteArray("AB ab \xEF\xBD\xB1") << "cp290"
                                  << "utf-8";
        QTest::newRow("cp424 to utf-8") << true << QByteArray("\x41\x70\x42\x40\xC1\xFF") << "cp424"
                                        << "utf-8";
        QTest::newRow("cp424 to ascii") << true << QByteArray("\xC1\x41\x70\x40") << "cp424"
                                        << "ascii";
        QTest::newRow("cp037 to ascii") << true << QByteArray("\xC8\x85\x42\x25\x15") << "cp037"
                                        << "ascii";
        QTest::newRow("cp1140 to latin-1") << true << QByteArray("\xC1\x9F\xC2") << "cp1140"
                                           << "latin-1";
        QTest::newRow("target not supplied") << true << QByteArray("\xC1\xC2") << "cp037"
                                             << "utf-16";
    }
    // Cut at one and at two places, anywhere: the same bytes and the same message as one call.
    void every_split() {
        QFETCH(bool, e2a);
        QFETCH(QByteArray, input);
        QFETCH(QString, page);
        QFETCH(QString, other);
        const std::string in = input.toStdString();
        for (const char* mode : {"strict", "replace", "ignore"}) {
            const Outcome expected = whole(e2a, in, page.toStdString(), other.toStdString(), mode);
            for (std::size_t i = 0; i <= in.size(); ++i) {
                for (std::size_t j = i; j <= in.size(); ++j) {
                    const Outcome got =
                        chunked(e2a, in, page.toStdString(), other.toStdString(), mode, {i, j});
                    if (got != expected)
                        QFAIL(qPrintable(QString("mode %1, cuts %2 %3: %4 instead of %5")
                                             .arg(mode)
                                             .arg(i)
                                             .arg(j)
                                             .arg(toString(got), toString(expected))));
                }
            }
        }
    }

    void random_inputs_data() {
        QTest::addColumn<bool>("e2a");
        QTest::addColumn<QString>("other");
        QTest::newRow("e2a ascii") << true << "ascii";
        QTest::newRow("e2a latin-1") << true << "latin-1";
        QTest::newRow("e2a utf-8") << true << "utf-8";
        QTest::newRow("a2e ascii") << false << "ascii";
        QTest::newRow("a2e latin-1") << false << "latin-1";
        QTest::newRow("a2e utf-8") << false << "utf-8";
    }
    // Long inputs over every page, in random chunks, so the vector paths and their tails run.
    void random_inputs() {
        QFETCH(bool, e2a);
        QFETCH(QString, other);
        std::mt19937 rng(42);
        for (const Choice& page : EBCDIC_CODEPAGES) {
            for (const char* mode : {"strict", "replace", "ignore"}) {
                std::string in(3000, '\0');
                for (char& c : in)
                    c = char((rng() % 4 == 0) ? rng() % 256 : 0x40 + rng() % 0x40);
                std::vector<std::size_t> cuts;
                for (std::size_t at = 0; at < in.size(); at += 1 + rng() % 700)
                    cuts.push_back(at);
                const Outcome expected = whole(e2a, in, page.name, other.toStdString(), mode);
                QCOMPARE(chunked(e2a, in, page.name, other.toStdString(), mode, cuts), expected);
            }
        }
    }

    void vector_kernels_match_scalar() {
        const detail::Kernels* fast = detail::avx2_kernels();
        if (!fast)
            QSKIP("this CPU has no AVX2");
        const detail::Kernels& plain = detail::scalar_kernels();
        std::mt19937 rng(7);
        std::uint8_t table[256];
        std::uint8_t lead[256];
        std::uint32_t entries[256];
        for (int round = 0; round < 200; ++round) {
            for (int b = 0; b < 256; ++b) {
                table[b] = std::uint8_t(rng());
                const int len = int(rng() % 4);
                entries[b] = (std::uint32_t(len) << detail::ENTRY_LEN_SHIFT) | (rng() & 0xFFFFFF);
                if (rng() % 300 == 0)
                    entries[b] |= detail::ENTRY_ENCODE_FAILS << detail::ENTRY_KIND_SHIFT;
                lead[b] = (len == 1 && (entries[b] & 0x80) == 0 && !(entries[b] >> 28))
                              ? std::uint8_t(entries[b])
                              : 0x80;
            }
            const std::size_t n = rng() % 2000;
            std::vector<std::uint8_t> in(n);
            for (auto& b : in)
                b = std::uint8_t(round % 2 ? rng() : rng() % 0x90);
            const int stop = round % 3 ? int(rng() % 256) : -1;
            std::vector<std::uint8_t> a(n + 1), b(n + 1);
            const std::size_t ka = plain.translate(in.data(), a.data(), n, table, stop);
            const std::size_t kb = fast->translate(in.data(), b.data(), n, table, stop);
            QCOMPARE(kb, ka);
            QVERIFY(std::equal(a.begin(), a.begin() + ka, b.begin()));
            QCOMPARE(fast->ascii_run(in.data(), n), plain.ascii_run(in.data(), n));
            std::vector<char> ea(3 * n + 4), eb(3 * n + 4);
            std::size_t wa = 0, wb = 0;
            QCOMPARE(fast->expand(in.data(), n, entries, lead, eb.data(), &wb),
                     plain.expand(in.data(), n, entries, lead, ea.data(), &wa));
            QCOMPARE(wb, wa);
            QVERIFY(std::equal(ea.begin(), ea.begin() + wa, eb.begin()));
        }
    }
};

QTEST_APPLESS_MAIN(TestTranscoder)
#include "test_transcoder.moc"
