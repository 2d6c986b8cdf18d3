/*
 * Exercises a converter tab from outside: tests set its widgets, click its buttons or send it drag
 * and drop events, then compare texts, message boxes and saved files with exact expectations. A
 * button that opens a modal window blocks until that window closes, so a test queues scripted
 * answers before the click, and these record what they saw for the checks that follow. Data
 * functions supply rows to the test of the same name. Each run gets its own tab and temporary
 * folder, made in init() and dropped in cleanup().
 */
#include "app/app.h"
#include "core/charset.h"
#include "core/conversion.h"
#include "ui/converter_tab.h"
#include "ui/file_io.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <csignal>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <sys/resource.h>

namespace {

// These labels must match the combo box entries character for character, because set_up() finds an
// entry by its full text.
const QString E2A = QStringLiteral("EBCDIC \u2192 ASCII");
const QString A2E = QStringLiteral("ASCII \u2192 EBCDIC");
const QString IBM037 = QStringLiteral("IBM 037 (US/Canada EBCDIC)");
const QString IBM424 = QStringLiteral("IBM 424 (Hebrew)");
const QString IBM1140 = QStringLiteral("IBM 1140 (US/Canada + Euro)");
const QString ASCII = QStringLiteral("ASCII (7-bit)");
const QString LATIN1 = QStringLiteral("Latin-1 (ISO-8859-1)");
const QString UTF8 = QStringLiteral("UTF-8");
const QString STRICT = QStringLiteral("strict (fail on error)");
const QString REPLACE = QStringLiteral("replace (\uFFFD/?)");
const QString IGNORE = QStringLiteral("ignore (drop)");

// The message the core gives for a call that fails.
template <typename Call>
QString core_message(Call call) {
    // Expected messages come from running the same core call that the tab is expected to make, so
    // a row need not repeat the wording. Other exception types are not caught here.
    try {
        call();
    } catch (const quorvex::ConversionError& e) {
        return QString::fromUtf8(e.what());
    }
    // A call that succeeds against expectation yields this marker instead of an empty string, so
    // the later comparison fails with a readable hint.
    return QStringLiteral("<no failure>");
}

// Two lower-case digits with a leading zero, as the tab's hex input and output use: 10 gives "0a".
QString hex_of(int byte) {
    return QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0'));
}

// A byte that the converter's IBM 424 table leaves unassigned, or -1.
int unassigned_424() {
    // Zero is left out of the search, so callers can take a result above 0 as found. Strict mode
    // is what turns an unassigned byte into an exception.
    for (int b = 1; b < 256; ++b) {
        try {
            (void)quorvex::decode(std::string(1, char(b)), "cp424", "strict");
        } catch (const quorvex::ConversionError&) {
            return b;
        }
    }
    return -1;
}

// No line break follows the last item, so an empty last item is what makes the text end in a line
// break. The "empty file" row of drop_data() relies on this.
QString lines(const QStringList& list) {
    return list.join(QLatin1Char('\n'));
}

// The target and mode are the core's short names, not the combo labels. The three numbers can
// differ: byte 51 decodes to one character, which takes two bytes in UTF-8, giving 1, 1 and 2.
QString e2a_preview(int ebcdic, int length, const char* target, int bytes, const char* mode) {
    return lines({QStringLiteral("EBCDIC bytes: %1").arg(ebcdic),
                  QStringLiteral("Decoded Unicode length: %1").arg(length),
                  QStringLiteral("Target encoding: %1 (%2 bytes)").arg(target).arg(bytes),
                  QStringLiteral("Errors: %1").arg(mode)});
}

// Unlike the target name in e2a_preview(), `cp` is the full combo label, such as "IBM 037
// (US/Canada EBCDIC)".
QString a2e_preview(int length, const QString& cp, int bytes, const char* mode) {
    return lines({QStringLiteral("Unicode length: %1").arg(length),
                  QStringLiteral("EBCDIC %1 bytes: %2").arg(cp).arg(bytes),
                  QStringLiteral("Errors: %1").arg(mode)});
}

// One answer to the modal widget that opens next.
using Answer = std::function<void(QWidget*)>;

// Answers the modal widgets that open from now on, in order, one answer each; the answers
// die with `context`.
void answer_modals(QObject* context, std::shared_ptr<std::deque<Answer>> queue) {
    // The modal window runs its own event loop, and that loop fires this timer while the click
    // that opened the window is still blocked. That is why the answers have to be queued before
    // the click.
    QTimer::singleShot(0, context, [context, queue] {
        QWidget* modal = QApplication::activeModalWidget();
        // Nothing is open yet, so the same queue is tried again on the next pass of the event
        // loop. This goes on until a modal window shows up or the context is destroyed.
        if (!modal) {
            answer_modals(context, queue);
            return;
        }
        // The answer leaves the queue and the next one is armed before this one runs. An answer
        // may itself open another modal window, as accepting a file dialog on an existing name
        // does, and it then blocks until the next answer has closed that one.
        Answer answer = std::move(queue->front());
        queue->pop_front();
        if (!queue->empty())
            answer_modals(context, queue);
        answer(modal);
    });
}

// The queue lives on the heap because the timers outlast this call. It must hold at least one
// answer, since the front is taken without a check.
void answer_modals(QObject* context, std::deque<Answer> answers) {
    answer_modals(context, std::make_shared<std::deque<Answer>>(std::move(answers)));
}

// What a message box showed, copied while it was open because the box may be gone once the click
// returns. `seen` tells a box that never opened from one with empty texts.
struct SeenBox {
    bool seen = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

// Reads a message box and presses one of its buttons.
Answer read_box(SeenBox& box, QMessageBox::StandardButton press = QMessageBox::Ok) {
    // The record is captured by reference, so it has to live until the answer has run or its
    // context is gone.
    return [&box, press](QWidget* widget) {
        auto* message = qobject_cast<QMessageBox*>(widget);
        box.seen = true;
        // A window of another type is noted by its class name in angle brackets and closed. The
        // blocked click then returns, and the title check fails with the name of the window that
        // came instead.
        if (!message) {
            box.title = QStringLiteral("<%1>").arg(widget->metaObject()->className());
            widget->close();
            return;
        }
        box.title = message->windowTitle();
        box.text = message->text();
        box.icon = message->icon();
        box.buttons = message->standardButtons();
        // button() gives null when the box has no such button. Rejecting the box then still closes
        // it, so the test goes on to its checks instead of waiting.
        if (QAbstractButton* button = message->button(press))
            button->click();
        else
            message->reject();
    };
}

// State of the save dialog as it opened, before the answer types anything. `proposed` is the path
// the tab suggested.
struct SeenDialog {
    bool seen = false;
    QString title;
    QStringList filters;
    QString proposed;
};

// Reads the save dialog, then types `name` in `folder` as the user would, or cancels when `name`
// is empty.
Answer choose_file(SeenDialog& dialog, const QString& folder, const QString& name) {
    return [&dialog, folder, name](QWidget* widget) {
        dialog.seen = true;
        auto* file_dialog = qobject_cast<QFileDialog*>(widget);
        // Handled as in read_box(): the class name stands in for the title, and closing the window
        // lets the click return.
        if (!file_dialog) {
            dialog.title = QStringLiteral("<%1>").arg(widget->metaObject()->className());
            widget->close();
            return;
        }
        dialog.title = file_dialog->windowTitle();
        dialog.filters = file_dialog->nameFilters();
        // Read before the folder and name below are changed, since they would overwrite the
        // proposal. An empty selection gives an empty string.
        dialog.proposed = file_dialog->selectedFiles().value(0);
        if (name.isEmpty()) {
            file_dialog->reject();
        } else {
            // The folder comes first, so that the bare name is then selected within it.
            file_dialog->setDirectory(folder);
            file_dialog->selectFile(name);
            // Through QDialog, where accept() is public; it still runs the dialog's own checks.
            static_cast<QDialog*>(file_dialog)->accept();
        }
    };
}

// A file that cannot be opened gives a marker, so a missing file is not mistaken for an empty one.
QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Opened without text mode, so line ends reach the disk unchanged on each platform. An existing
// file is truncated, and a short write counts as a failure.
bool write_all(const QString& path, const QByteArray& data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// The dump line of a slice shorter than 16 bytes: hex field padded to 48 columns.
QString dump_line(const QString& offset, const QString& hex, const QString& chars) {
    // A full line of 16 bytes has 47 hex characters, so the padding adds one space and three stand
    // before the characters. For "48 69 0A" it adds 40, which keeps the character column in the
    // same place.
    return offset + QStringLiteral("  ") + hex.leftJustified(48) + QStringLiteral("  ") + chars;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data is no test itself: it fills the
// table for the slot named before the suffix, which then runs once for each row.
class TestConverterTab : public QObject {
    Q_OBJECT

private slots:
    // Called before each test and again before each row of a data-driven one, so rows share no
    // widget state or files. cleanup() follows in the same rhythm.
    void init();
    void cleanup();

    void starts_on_first_entries();
    void convert_data();
    void convert();
    void convert_failure_keeps_output_data();
    void convert_failure_keeps_output();
    void swap_twice_returns();
    void clear_empties_areas_only();
    void clipboard_buttons();
    void paste_replaces_selection();

    void roundtrip_data();
    void roundtrip();
    void roundtrip_failure_data();
    void roundtrip_failure();

    void drag_enter_data();
    void drag_enter();
    void drop_data();
    void drop();
    void drop_cut_preview();
    void drop_too_large();
    void drop_unreadable();

    void save_output_data();
    void save_output();
    void save_replaces_existing_file();
    void save_nothing();
    void save_cancelled();
    void save_write_failure_data();
    void save_write_failure();

private:
    void set_up(const QString& direction, const QString& cp, const QString& target,
                const QString& mode, bool hex_in, bool hex_out, const QString& text);
    // `entered` says whether the tab took the drag, `accepted` whether it accepted the drop that
    // followed. Both stay false when the drag was refused, as no drop is sent then.
    struct Dropped {
        bool entered = false;
        bool accepted = false;
    };
    // Sends a drag entering with these URLs and, when the tab takes it, the drop.
    Dropped drop_urls(const QList<QUrl>& urls);
    // Writes a file into the temporary folder and returns its full path.
    QString file(const QString& name, const QByteArray& data);

    // Owned by the fixture: created in init() and deleted in cleanup(). It is also the context of
    // the queued answers.
    ConverterTab* tab = nullptr;
    // Its destructor deletes the folder with the files a test left there.
    std::unique_ptr<QTemporaryDir> dir;
};

void TestConverterTab::init() {
    tab = new ConverterTab;
    tab->show();
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void TestConverterTab::cleanup() {
    // Deleting the tab also cancels answers still waiting, because their timers have it as
    // context. Without this, an unused answer could fire during a later test and write to a record
    // that no longer exists.
    delete tab;
    tab = nullptr;
    dir.reset();
}

void TestConverterTab::set_up(const QString& direction, const QString& cp, const QString& target,
                              const QString& mode, bool hex_in, bool hex_out, const QString& text) {
    const std::pair<LabeledCombo*, QString> choices[] = {{tab->dir_cbx, direction},
                                                         {tab->cp_cbx, cp},
                                                         {tab->ascii_cbx, target},
                                                         {tab->errors_cbx, mode}};
    for (const auto& [combo, label] : choices) {
        // findText() matches the whole label and gives -1 for an unknown one. The check then
        // reports the label, where setting index -1 would just leave the combo without a choice.
        const int index = combo->cbx->findText(label);
        QVERIFY2(index >= 0, qPrintable(label));
        combo->cbx->setCurrentIndex(index);
    }
    tab->hex_in_chk->setChecked(hex_in);
    tab->hex_out_chk->setChecked(hex_out);
    tab->input->setPlainText(text);
}

TestConverterTab::Dropped TestConverterTab::drop_urls(const QList<QUrl>& urls) {
    // The same data object serves both events. That works because sendEvent() delivers at once and
    // returns after the handler has finished, so nothing refers to this local afterwards.
    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tab, &enter);
    // A real drop is delivered only to a widget that accepted the drag, and this keeps to the same
    // order.
    if (!enter.isAccepted())
        return {};
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tab, &drop);
    return {true, drop.isAccepted()};
}

QString TestConverterTab::file(const QString& name, const QByteArray& data) {
    const QString path = dir->filePath(name);
    // A write that fails is logged and the path is still returned, so the log explains the failure
    // that the test then meets.
    if (!write_all(path, data))
        qWarning("could not write %s", qPrintable(path));
    return path;
}

void TestConverterTab::starts_on_first_entries() {
    // With exactly two directions, and the current one checked below, the Swap button has a single
    // other entry to go to.
    QCOMPARE(tab->dir_cbx->cbx->count(), 2);
    QCOMPARE(tab->dir_cbx->cbx->itemText(1), A2E);
    QCOMPARE(tab->cp_cbx->cbx->count(), 28);
    QCOMPARE(tab->ascii_cbx->cbx->count(), 3);
    QCOMPARE(tab->errors_cbx->cbx->count(), 3);
    QCOMPARE(tab->dir_cbx->currentText(), E2A);
    QCOMPARE(tab->cp_cbx->currentText(), IBM037);
    QCOMPARE(tab->ascii_cbx->currentText(), ASCII);
    QCOMPARE(tab->errors_cbx->currentText(), STRICT);
    QCOMPARE(tab->dir_cbx->lbl->text(), QStringLiteral("Direction:"));
    QCOMPARE(tab->cp_cbx->lbl->text(), QStringLiteral("EBCDIC codepage:"));
    QCOMPARE(tab->ascii_cbx->lbl->text(), QStringLiteral("ASCII target:"));
    QCOMPARE(tab->errors_cbx->lbl->text(), QStringLiteral("Errors:"));
    QCOMPARE(tab->hex_in_chk->isChecked(), false);
    QCOMPARE(tab->hex_out_chk->isChecked(), false);
    QCOMPARE(tab->hex_in_chk->text(), QStringLiteral("Input is Hex"));
    QCOMPARE(tab->hex_out_chk->text(), QStringLiteral("Output as Hex"));

    const std::pair<QPushButton*, QString> buttons[] = {
        {tab->btn_convert, QStringLiteral("Convert")},
        {tab->btn_round, QStringLiteral("Round-trip Test")},
        {tab->btn_copy_out, QStringLiteral("Copy Output")},
        {tab->btn_swap, QStringLiteral("\u21c6 Swap")},
        {tab->btn_clear, QStringLiteral("Clear")},
        {tab->btn_paste, QStringLiteral("Paste")},
        {tab->btn_copy, QStringLiteral("Copy")},
        {tab->btn_save, QStringLiteral("Save Output\u2026")}};
    for (const auto& [button, text] : buttons)
        QCOMPARE(button->text(), text);

    // The texts up to here and the states below are read from a tab that no test step has touched,
    // so they pin what a user sees at the start.
    QCOMPARE(tab->input->placeholderText(),
             QStringLiteral("Enter text here (or HEX if 'Input is Hex' is checked). You can also "
                            "drag & drop a file."));
    QCOMPARE(tab->output->placeholderText(), QStringLiteral("Output will appear here\u2026"));
    QCOMPARE(tab->preview->placeholderText(), QStringLiteral("Decoded preview / logs\u2026"));
    QCOMPARE(tab->input->toPlainText(), QString());
    QCOMPARE(tab->output->toPlainText(), QString());
    QCOMPARE(tab->preview->toPlainText(), QString());
    QCOMPARE(tab->input->isReadOnly(), false);
    // The output can be edited by hand, while the preview cannot.
    QCOMPARE(tab->output->isReadOnly(), false);
    QCOMPARE(tab->preview->isReadOnly(), true);
    QCOMPARE(tab->preview->maximumHeight(), 120);
    QCOMPARE(tab->acceptDrops(), true);

    // Each widget must carry its member's name as object name. findChild() gives null for an
    // unknown name, which then differs from the expected pointer.
    const std::pair<QObject*, const char*> named[] = {{tab->dir_cbx, "dir_cbx"},
                                                      {tab->cp_cbx, "cp_cbx"},
                                                      {tab->ascii_cbx, "ascii_cbx"},
                                                      {tab->errors_cbx, "errors_cbx"},
                                                      {tab->hex_in_chk, "hex_in_chk"},
                                                      {tab->hex_out_chk, "hex_out_chk"},
                                                      {tab->btn_convert, "btn_convert"},
                                                      {tab->btn_round, "btn_round"},
                                                      {tab->btn_copy_out, "btn_copy_out"},
                                                      {tab->btn_swap, "btn_swap"},
                                                      {tab->input, "input"},
                                                      {tab->output, "output"},
                                                      {tab->preview, "preview"},
                                                      {tab->btn_clear, "btn_clear"},
                                                      {tab->btn_paste, "btn_paste"},
                                                      {tab->btn_copy, "btn_copy"},
                                                      {tab->btn_save, "btn_save"}};
    for (const auto& [widget, name] : named)
        QCOMPARE(tab->findChild<QWidget*>(QLatin1String(name)), widget);
}

void TestConverterTab::convert_data() {
    // Column names must match the QFETCH names in convert(), and each row must supply its values
    // in this order and with these types.
    QTest::addColumn<QString>("direction");
    QTest::addColumn<QString>("cp");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("hex_in");
    QTest::addColumn<bool>("hex_out");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("preview");

    // The same text as e2a_preview(5, 5, "ascii", 5, "strict"), spelled out. The preview describes
    // the conversion and not the display, so the hex output row below shares it.
    const QString hello_preview =
        QStringLiteral("EBCDIC bytes: 5\nDecoded Unicode length: 5\n"
                       "Target encoding: ascii (5 bytes)\nErrors: strict");
    // In IBM 037, C8 is H, C5 is E, D3 is L and D6 is O.
    QTest::newRow("hex EBCDIC to text")
        << E2A << IBM037 << ASCII << STRICT << true << false << "c8 c5 d3 d3 d6"
        << "HELLO" << hello_preview;
    QTest::newRow("hex EBCDIC to hex")
        << E2A << IBM037 << ASCII << STRICT << true << true << "c8 c5 d3 d3 d6"
        << "48 45 4c 4c 4f" << hello_preview;
    // Optional 0x prefixes, line breaks, tabs and even the ideographic space U+3000 count as
    // separators, so this gives the same five bytes as the rows above.
    QTest::newRow("hex over lines with 0x")
        << E2A << IBM037 << ASCII << STRICT << true << false << "0xc8 0xc5\nd3\td3\u3000d6"
        << "HELLO" << hello_preview;
    // Without hex input a typed character stands for the byte with its code. U+00C1 becomes byte
    // C1, which is A in IBM 037.
    QTest::newRow("typed character is its byte")
        << E2A << IBM037 << ASCII << STRICT << false << false << "\u00c1"
        << "A" << e2a_preview(1, 1, "ascii", 1, "strict");
    // Two steps. The euro sign is above U+00FF, so replace mode makes it "?", byte 3F. Read as
    // EBCDIC, 3F is the control character U+001A, hence 1a in the output.
    QTest::newRow("typed euro becomes 3F, the substitute control")
        << E2A << IBM037 << LATIN1 << REPLACE << false << true << "\u20ac"
        << "1a" << e2a_preview(1, 1, "latin-1", 1, "replace");
    // Byte 51 is U+00E9 in IBM 037. It decodes without trouble, and the replacement happens when
    // the text is encoded to ASCII.
    QTest::newRow("non-ASCII replaced in ASCII target")
        << E2A << IBM037 << ASCII << REPLACE << true << false << "c1 51"
        << "A?" << e2a_preview(2, 2, "ascii", 2, "replace");
    // The decoded length stays 2, because it is counted before the target encoding drops the
    // second character. Only the byte count falls to 1.
    QTest::newRow("non-ASCII dropped in ASCII target")
        << E2A << IBM037 << ASCII << IGNORE << true << false << "c1 51"
        << "A" << e2a_preview(2, 2, "ascii", 1, "ignore");
    QTest::newRow("UTF-8 target counts bytes")
        << E2A << IBM037 << UTF8 << STRICT << true << false << "51"
        << "\u00e9" << e2a_preview(1, 1, "utf-8", 2, "strict");
    // Empty input is a normal conversion with zero counts and no error. The same holds for hex
    // input made of blanks alone, in the next row.
    QTest::newRow("empty EBCDIC to text")
        << E2A << IBM037 << ASCII << STRICT << false << false << ""
        << "" << e2a_preview(0, 0, "ascii", 0, "strict");
    QTest::newRow("empty hex EBCDIC to text")
        << E2A << IBM037 << ASCII << STRICT << true << true << " \n "
        << "" << e2a_preview(0, 0, "ascii", 0, "strict");

    const QString one_byte_037 = a2e_preview(1, IBM037, 1, "strict");
    QTest::newRow("text to hex EBCDIC") << A2E << IBM037 << ASCII << STRICT << false << true << "A"
                                        << "c1" << one_byte_037;
    // EBCDIC bytes that are not shown as hex appear as the characters with the same codes, so byte
    // C1 shows as U+00C1.
    QTest::newRow("text to EBCDIC characters")
        << A2E << IBM037 << ASCII << STRICT << false << false << "A"
        << "\u00c1" << one_byte_037;
    // Typed text is already Unicode, so the target encoding is not consulted in this direction.
    // Even strict ASCII lets U+00E9 through, which becomes 51.
    for (const QString& target : {ASCII, LATIN1, UTF8})
        QTest::addRow("typed text ignores target %s", qPrintable(target))
            << A2E << IBM037 << target << STRICT << false << true << "\u00e9"
            << "51" << one_byte_037;
    // Hex input has to be decoded first, and here the target encoding decides how. C3 A9 is one
    // character in UTF-8 and gives 51. In Latin-1, the next row, it is two characters and gives 66
    // B4.
    QTest::newRow("hex input read as UTF-8")
        << A2E << IBM037 << UTF8 << STRICT << true << true << "c3 a9"
        << "51" << one_byte_037;
    QTest::newRow("hex input read as Latin-1")
        << A2E << IBM037 << LATIN1 << STRICT << true << true << "c3 a9"
        << "66 b4" << a2e_preview(2, IBM037, 2, "strict");
    // Replacement happens twice. C3 is not ASCII and decodes to U+FFFD, which IBM 037 lacks in
    // turn, so it is encoded as "?", which is 6F.
    QTest::newRow("hex input under replace in ASCII")
        << A2E << IBM037 << ASCII << REPLACE << true << true << "41 c3"
        << "c1 6f" << a2e_preview(2, IBM037, 2, "replace");
    // The "o" is not a letter from the text: the replacement "?" is byte 6F in EBCDIC, and the
    // character with code 6F is "o". Likewise a and b are bytes 81 and 82 and show as control
    // characters.
    QTest::newRow("missing character becomes o")
        << A2E << IBM037 << ASCII << REPLACE << false << false << "a\u20acb"
        << "\u0081o\u0082" << a2e_preview(3, IBM037, 3, "replace");
    // A QString holds this character as two UTF-16 units. The length of 1 and the single 6F show
    // that the conversion counts code points.
    QTest::newRow("character above the BMP counts once")
        << A2E << IBM037 << ASCII << REPLACE << false << true << "\U0001F600"
        << "6f" << a2e_preview(1, IBM037, 1, "replace");
    // IBM 1140 has the euro sign at 9F, where IBM 037 has the currency sign.
    QTest::newRow("euro in IBM 1140")
        << A2E << IBM1140 << ASCII << STRICT << false << true << "\u20ac"
        << "9f" << a2e_preview(1, IBM1140, 1, "strict");
    QTest::newRow("empty text to EBCDIC")
        << A2E << IBM037 << ASCII << STRICT << false << false << ""
        << "" << a2e_preview(0, IBM037, 0, "strict");
    QTest::newRow("empty hex to EBCDIC") << A2E << IBM037 << ASCII << STRICT << true << true << ""
                                         << "" << a2e_preview(0, IBM037, 0, "strict");
}

void TestConverterTab::convert() {
    QFETCH(QString, direction);
    QFETCH(QString, cp);
    QFETCH(QString, target);
    QFETCH(QString, mode);
    QFETCH(bool, hex_in);
    QFETCH(bool, hex_out);
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(QString, preview);

    set_up(direction, cp, target, mode, hex_in, hex_out, input);
    // Text from before the click makes the rows with empty output meaningful: they pass only if
    // the conversion really clears the area.
    tab->output->setPlainText(QStringLiteral("earlier output"));
    QTest::mouseClick(tab->btn_convert, Qt::LeftButton);

    QCOMPARE(tab->output->toPlainText(), output);
    QCOMPARE(tab->preview->toPlainText(), preview);
    // Converting must leave the input and the chosen direction as they were.
    QCOMPARE(tab->input->toPlainText(), input);
    QCOMPARE(tab->dir_cbx->currentText(), direction);
}

// Every row runs in strict mode, which the test itself sets, so no mode column is needed.
void TestConverterTab::convert_failure_keeps_output_data() {
    QTest::addColumn<QString>("direction");
    QTest::addColumn<QString>("cp");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("hex_in");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("message");

    // Three digits leave half a byte over.
    QTest::newRow("odd hex") << E2A << IBM037 << ASCII << true << "c1c" << core_message([] {
        (void)quorvex::ensure_bytes_from_hex_or_text(U"c1c", true, "latin-1", "strict");
    });
    // The byte is searched for at run time, so the rows do not depend on a particular gap in the
    // table. If there were none, the check stops here before a meaningless row is built.
    const int undefined = unassigned_424();
    QVERIFY(undefined > 0);
    QTest::newRow("byte the page leaves undefined")
        << E2A << IBM424 << ASCII << true << hex_of(undefined) << core_message([&] {
               (void)quorvex::ebcdic_to_text(std::string(1, char(undefined)), "cp424", "ascii",
                                             "strict");
           });
    QTest::newRow("decoded character outside ASCII")
        << E2A << IBM037 << ASCII << true << "51"
        << core_message([] { (void)quorvex::ebcdic_to_text("\x51", "cp037", "ascii", "strict"); });
    // The expected text is the message of the byte conversion step by itself, so anything the tab
    // put in front of it would fail the row.
    QTest::newRow("typed character above U+00FF, reason alone")
        << E2A << IBM037 << ASCII << false << "a\u20ac" << core_message([] {
               (void)quorvex::ensure_bytes_from_hex_or_text(U"a\u20ac", false, "latin-1", "strict");
           });
    QTest::newRow("character the page lacks")
        << A2E << IBM037 << ASCII << false << "\u20ac" << core_message([] {
               (void)quorvex::text_to_ebcdic(U"\u20ac", "cp037", "ascii", "strict");
           });
    // Likewise, this expects the message of the decoding step alone, although the tab is
    // converting towards EBCDIC.
    QTest::newRow("hex input outside ASCII, reason alone")
        << A2E << IBM037 << ASCII << true << "c3 a9"
        << core_message([] { (void)quorvex::decode("\xc3\xa9", "ascii", "strict"); });
    // An even number of characters, so the length is fine and the digits themselves are what
    // fails.
    QTest::newRow("bad hex to EBCDIC") << A2E << IBM037 << UTF8 << true << "zz" << core_message([] {
        (void)quorvex::ensure_bytes_from_hex_or_text(U"zz", true, "latin-1", "strict");
    });
}

void TestConverterTab::convert_failure_keeps_output() {
    QFETCH(QString, direction);
    QFETCH(QString, cp);
    QFETCH(QString, target);
    QFETCH(bool, hex_in);
    QFETCH(QString, input);
    QFETCH(QString, message);

    set_up(direction, cp, target, STRICT, hex_in, false, input);
    // Both areas get known text, so the checks below can tell that a failed conversion wrote to
    // neither.
    tab->output->setPlainText(QStringLiteral("earlier output"));
    tab->preview->setPlainText(QStringLiteral("earlier preview"));
    SeenBox box;
    // Has to come before the click, which returns only after the error box is closed.
    answer_modals(tab, {read_box(box)});
    QTest::mouseClick(tab->btn_convert, Qt::LeftButton);

    QVERIFY(box.seen);
    QCOMPARE(box.title, QStringLiteral("Conversion error"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(box.text, message);
    QCOMPARE(tab->output->toPlainText(), QStringLiteral("earlier output"));
    QCOMPARE(tab->preview->toPlainText(), QStringLiteral("earlier preview"));
    QCOMPARE(tab->input->toPlainText(), input);
}

void TestConverterTab::swap_twice_returns() {
    // Apart from the direction, each choice differs from the one the tab starts with, so a swap
    // that reset anything would be noticed.
    set_up(E2A, IBM1140, UTF8, IGNORE, true, true, QStringLiteral("c1"));
    tab->output->setPlainText(QStringLiteral("out"));
    // Created after set_up(), so that only changes made by the clicks are counted. Two in all
    // means one change for each click.
    QSignalSpy changed(tab->dir_cbx->cbx, &QComboBox::currentIndexChanged);

    QTest::mouseClick(tab->btn_swap, Qt::LeftButton);
    QCOMPARE(tab->dir_cbx->currentText(), A2E);
    QTest::mouseClick(tab->btn_swap, Qt::LeftButton);
    QCOMPARE(tab->dir_cbx->currentText(), E2A);

    QCOMPARE(changed.count(), 2);
    QCOMPARE(tab->cp_cbx->currentText(), IBM1140);
    QCOMPARE(tab->ascii_cbx->currentText(), UTF8);
    QCOMPARE(tab->errors_cbx->currentText(), IGNORE);
    QCOMPARE(tab->hex_in_chk->isChecked(), true);
    QCOMPARE(tab->hex_out_chk->isChecked(), true);
    // Swapping turns the direction around but does not exchange the input and output texts.
    QCOMPARE(tab->input->toPlainText(), QStringLiteral("c1"));
    QCOMPARE(tab->output->toPlainText(), QStringLiteral("out"));
}

void TestConverterTab::clear_empties_areas_only() {
    // The choices differ from the starting ones throughout, so a Clear that also reset them would
    // fail below.
    set_up(A2E, IBM1140, LATIN1, REPLACE, true, true, QStringLiteral("41"));
    tab->output->setPlainText(QStringLiteral("out"));
    tab->preview->setPlainText(QStringLiteral("log"));

    QTest::mouseClick(tab->btn_clear, Qt::LeftButton);

    QCOMPARE(tab->input->toPlainText(), QString());
    QCOMPARE(tab->output->toPlainText(), QString());
    QCOMPARE(tab->preview->toPlainText(), QString());
    QCOMPARE(tab->dir_cbx->currentText(), A2E);
    QCOMPARE(tab->cp_cbx->currentText(), IBM1140);
    QCOMPARE(tab->ascii_cbx->currentText(), LATIN1);
    QCOMPARE(tab->errors_cbx->currentText(), REPLACE);
    QCOMPARE(tab->hex_in_chk->isChecked(), true);
    QCOMPARE(tab->hex_out_chk->isChecked(), true);
}

void TestConverterTab::clipboard_buttons() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // The text area turns CR LF and a lone CR into one line break each, and gives a no-break space
    // back as a plain space. The clipboard is expected to hold that normalised text, not the
    // string set here.
    tab->input->setPlainText(QStringLiteral("in\r\nput\u00a0x"));
    tab->output->setPlainText(QStringLiteral("out\rput"));
    // A selection does not narrow what is copied.
    QTextCursor cursor = tab->input->textCursor();
    // Moving with KeepAnchor selects the one character between positions 1 and 2. The cursor is a
    // copy, so it has to be set back on the widget to take effect.
    cursor.setPosition(1);
    cursor.setPosition(2, QTextCursor::KeepAnchor);
    tab->input->setTextCursor(cursor);

    QTest::mouseClick(tab->btn_copy, Qt::LeftButton);
    QCOMPARE(clipboard->text(), QStringLiteral("in\nput x"));
    QTest::mouseClick(tab->btn_copy_out, Qt::LeftButton);
    QCOMPARE(clipboard->text(), QStringLiteral("out\nput"));

    // "Paste" of what "Copy Output" put there lands at the input's cursor.
    tab->input->setPlainText(QStringLiteral("[]"));
    // The cursor goes between the brackets, which makes the place of insertion visible in the
    // result.
    cursor = tab->input->textCursor();
    cursor.setPosition(1);
    tab->input->setTextCursor(cursor);
    QTest::mouseClick(tab->btn_paste, Qt::LeftButton);
    QCOMPARE(tab->input->toPlainText(), QStringLiteral("[out\nput]"));

    // Pasting from an empty clipboard must change nothing.
    clipboard->clear();
    QTest::mouseClick(tab->btn_paste, Qt::LeftButton);
    QCOMPARE(tab->input->toPlainText(), QStringLiteral("[out\nput]"));
}

void TestConverterTab::paste_replaces_selection() {
    QGuiApplication::clipboard()->setText(QStringLiteral("XYZ"));
    tab->input->setPlainText(QStringLiteral("abcdef"));
    QTextCursor cursor = tab->input->textCursor();
    // Positions 2 to 4 select "cd", which the pasted text replaces.
    cursor.setPosition(2);
    cursor.setPosition(4, QTextCursor::KeepAnchor);
    tab->input->setTextCursor(cursor);

    QTest::mouseClick(tab->btn_paste, Qt::LeftButton);

    QCOMPARE(tab->input->toPlainText(), QStringLiteral("abXYZef"));
    QCOMPARE(tab->output->toPlainText(), QString());
}

void TestConverterTab::roundtrip_data() {
    QTest::addColumn<QString>("direction");
    QTest::addColumn<QString>("cp");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("hex_in");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("preview");

    // These four verdicts are the first line of the report. Which pair applies depends on the
    // direction: one compares bytes, the other text.
    const QString bytes_ok =
        QStringLiteral("Round-trip OK (EBCDIC -> Text -> EBCDIC is identical).");
    const QString bytes_changed = QStringLiteral("Round-trip DIFFERENT (bytes changed).");
    const QString text_ok = QStringLiteral("Round-trip OK (Text -> EBCDIC -> Text is identical).");
    const QString text_changed = QStringLiteral("Round-trip DIFFERENT (text changed).");
    // The report has a verdict, then both values under their headings. Empty values still take up
    // a line, so the shape stays the same for empty input.
    auto report = [](const QString& verdict, const QString& original, const QString& back) {
        return lines({verdict, "", "Original:", original, "", "Back:", back});
    };

    QTest::newRow("bytes survive") << E2A << IBM037 << ASCII << STRICT << true << "c8 c5 d3 d3 d6"
                                   << report(bytes_ok, "c8 c5 d3 d3 d6", "c8 c5 d3 d3 d6");
    // Builds "00 01 02" and so on up to "ff", in the form in which the report prints bytes.
    QStringList all_bytes;
    for (int b = 0; b < 256; ++b)
        all_bytes << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0'));
    const QString every_byte = all_bytes.join(QLatin1Char(' '));
    // IBM 037 gives each byte a character of its own, none above U+00FF, so Latin-1 and UTF-8 hold
    // them all and the error mode makes no difference. ASCII is not in the list because strict
    // mode would fail on it.
    for (const QString& target : {LATIN1, UTF8})
        for (const QString& mode : {STRICT, REPLACE, IGNORE})
            QTest::addRow("all 256 bytes, %s, %s", qPrintable(target), qPrintable(mode))
                << E2A << IBM037 << target << mode << true << every_byte
                << report(bytes_ok, every_byte, every_byte);
    // ASCII would turn the decoded U+00E9 into "?", but the way back starts from the decoded text
    // and not from the target bytes, so 51 returns unchanged.
    QTest::newRow("target bytes play no part")
        << E2A << IBM037 << ASCII << REPLACE << true << "51" << report(bytes_ok, "51", "51");
    QTest::newRow("typed characters are bytes")
        << E2A << IBM037 << ASCII << STRICT << false << "\u00c1" << report(bytes_ok, "c1", "c1");
    QTest::newRow("empty bytes") << E2A << IBM037 << ASCII << STRICT << false << ""
                                 << report(bytes_ok, "", "");
    // Needs a byte that the page leaves undefined, since IBM 037 has none that could show a
    // difference.
    const int undefined_byte = unassigned_424();
    QVERIFY(undefined_byte > 0);
    const QString undefined = hex_of(undefined_byte);
    // The undefined byte decodes to U+FFFD, which is encoded as "?", byte 6F. The blanks around
    // it, byte 40, survive.
    QTest::newRow("undefined byte replaced")
        << E2A << IBM424 << ASCII << REPLACE << true << "40 " + undefined + " 40"
        << report(bytes_changed, "40 " + undefined + " 40", "40 6f 40");
    // Dropped while decoding, so only two bytes come back.
    QTest::newRow("undefined byte dropped")
        << E2A << IBM424 << ASCII << IGNORE << true << "40 " + undefined + " 40"
        << report(bytes_changed, "40 " + undefined + " 40", "40 40");

    // Texts are reported in quotes, which is why an empty text shows as a pair of them.
    QTest::newRow("text survives") << A2E << IBM037 << ASCII << STRICT << false << "Hello"
                                   << report(text_ok, "'Hello'", "'Hello'");
    QTest::newRow("empty text") << A2E << IBM037 << ASCII << STRICT << false << ""
                                << report(text_ok, "''", "''");
    // Line breaks and tabs are printed as escapes, so each value stays on one line. A text with an
    // apostrophe is put in double quotes instead of single ones.
    QTest::newRow("lines on one line") << A2E << IBM037 << LATIN1 << STRICT << false << "it's\nok\t"
                                       << report(text_ok, "\"it's\\nok\\t\"", "\"it's\\nok\\t\"");
    // The page lacks the euro sign, so it is stored as "?" and comes back as such, which changes
    // the text.
    QTest::newRow("missing character replaced")
        << A2E << IBM037 << UTF8 << REPLACE << false << "a\u20acb"
        << report(text_changed, "'a\u20acb'", "'a?b'");
    QTest::newRow("missing character dropped")
        << A2E << IBM037 << UTF8 << IGNORE << false << "a\u20acb"
        << report(text_changed, "'a\u20acb'", "'ab'");
    // The character exists in IBM 037 and survives the trip. The loss in the ASCII target does not
    // count, as the verdict compares text with text.
    QTest::newRow("ASCII target replace still compares text")
        << A2E << IBM037 << ASCII << REPLACE << false << "\u00e9"
        << report(text_ok, "'\u00e9'", "'\u00e9'");
    // C3 A9 0A is read as UTF-8 first, giving U+00E9 and a line break, and the comparison works on
    // that text.
    QTest::newRow("hex input read with the target")
        << A2E << IBM037 << UTF8 << STRICT << true << "c3 a9 0a"
        << report(text_ok, "'\u00e9\\n'", "'\u00e9\\n'");
}

void TestConverterTab::roundtrip() {
    QFETCH(QString, direction);
    QFETCH(QString, cp);
    QFETCH(QString, target);
    QFETCH(QString, mode);
    QFETCH(bool, hex_in);
    QFETCH(QString, input);
    QFETCH(QString, preview);

    // "Output as Hex" plays no part, and the output keeps its text.
    set_up(direction, cp, target, mode, hex_in, true, input);
    tab->output->setPlainText(QStringLiteral("kept"));
    QTest::mouseClick(tab->btn_round, Qt::LeftButton);

    QCOMPARE(tab->preview->toPlainText(), preview);
    QCOMPARE(tab->output->toPlainText(), QStringLiteral("kept"));
    QCOMPARE(tab->input->toPlainText(), input);
}

void TestConverterTab::roundtrip_failure_data() {
    // The last column holds just the start of the message, which names the step that failed.
    QTest::addColumn<QString>("direction");
    QTest::addColumn<QString>("cp");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("hex_in");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("prefix");

    // Although the target bytes do not affect the verdict, the round trip still encodes to the
    // target, so strict mode fails here.
    QTest::newRow("decoded character outside ASCII") << E2A << IBM037 << ASCII << true << "51"
                                                     << "Target encode failed: ";
    QTest::newRow("undefined byte")
        << E2A << IBM424 << ASCII << true << hex_of(unassigned_424()) << "EBCDIC decode failed: ";
    // After the prefix a single digit is left, which is half a byte.
    QTest::newRow("bad hex") << E2A << IBM037 << ASCII << true << "0x4"
                             << "Invalid hex input: ";
    QTest::newRow("character the page lacks") << A2E << IBM037 << UTF8 << false << "\u20ac"
                                              << "EBCDIC encode failed: ";
    // IBM 037 has this character, so the EBCDIC step succeeds and only the ASCII target refuses
    // it.
    QTest::newRow("character the target lacks") << A2E << IBM037 << ASCII << false << "\u00e9"
                                                << "Target encode failed: ";
}

void TestConverterTab::roundtrip_failure() {
    QFETCH(QString, direction);
    QFETCH(QString, cp);
    QFETCH(QString, target);
    QFETCH(bool, hex_in);
    QFETCH(QString, input);
    QFETCH(QString, prefix);

    set_up(direction, cp, target, STRICT, hex_in, false, input);
    tab->preview->setPlainText(QStringLiteral("earlier preview"));
    SeenBox box;
    answer_modals(tab, {read_box(box)});
    QTest::mouseClick(tab->btn_round, Qt::LeftButton);

    QVERIFY(box.seen);
    QCOMPARE(box.title, QStringLiteral("Round-trip error"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // Only the prefix is fixed. Some reason has to follow it, but its wording is left open.
    QVERIFY2(box.text.startsWith(prefix) && box.text.size() > prefix.size(), qPrintable(box.text));
    QCOMPARE(tab->preview->toPlainText(), QStringLiteral("earlier preview"));
}

void TestConverterTab::drag_enter_data() {
    QTest::addColumn<bool>("with_urls");
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<bool>("accepted");

    // The path need not exist. Entering is decided by the presence of URLs, and whether one is a
    // usable file is settled at the drop, which is why the web page below is accepted too.
    QTest::newRow("file") << true << QList<QUrl>{QUrl::fromLocalFile(QDir::tempPath() + "/x")}
                          << true;
    QTest::newRow("web page") << true << QList<QUrl>{QUrl("https://example.com/")} << true;
    QTest::newRow("plain text") << false << QList<QUrl>{} << false;
}

void TestConverterTab::drag_enter() {
    QFETCH(bool, with_urls);
    QFETCH(QList<QUrl>, urls);
    QFETCH(bool, accepted);

    // Data without URLs is given as plain text, so the refused case still carries something that
    // could be dropped.
    QMimeData mime;
    if (with_urls)
        mime.setUrls(urls);
    else
        mime.setText(QStringLiteral("dragged text"));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tab, &enter);
    QCOMPARE(enter.isAccepted(), accepted);
}

void TestConverterTab::drop_data() {
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<bool>("hex_in");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("preview");

    // Items: names in the temporary folder ("dir" is a folder there, "missing" does not exist),
    // or URLs that are not local files.
    const QString hi_dump = dump_line("00000000", "48 69 0A", "Hi.");
    // Names in braces stand for full paths, which drop() fills in. The temporary folder does not
    // exist yet while the rows are built, since init() runs after the data function. In the dump
    // the digits are upper case and the line break shows as a dot, while the input area gets lower
    // case.
    QTest::newRow("hex") << QStringList{"hi"} << true << "48 69 0a"
                         << lines({"Dropped file: {hi}", "Size: 3 bytes", "", hi_dump});
    QTest::newRow("characters") << QStringList{"hi"} << false << "Hi\n"
                                << lines({"Dropped file: {hi}", "Size: 3 bytes", "", hi_dump});
    // The file holds a, CR, b, CR LF, c and byte A0. As characters both line ends read back as one
    // line break and the no-break space as a blank. The dump is made from the bytes, so it still
    // shows all seven.
    QTest::newRow("line ends and no-break space read back changed")
        << QStringList{"crlf"} << false << "a\nb\nc "
        << lines({"Dropped file: {crlf}", "Size: 7 bytes", "",
                  dump_line("00000000", "61 0D 62 0D 0A 63 A0", "a.b..c.")});
    QTest::newRow("line ends exact as hex")
        << QStringList{"crlf"} << true << "61 0d 62 0d 0a 63 a0"
        << lines({"Dropped file: {crlf}", "Size: 7 bytes", "",
                  dump_line("00000000", "61 0D 62 0D 0A 63 A0", "a.b..c.")});
    // Items that are no local file are skipped, and the first one that is gets loaded.
    QTest::newRow("folder and web page before a file")
        << QStringList{"dir", "https://example.com/a.txt", "hi"} << true << "48 69 0a"
        << lines({"Dropped file: {hi}", "Size: 3 bytes", "", hi_dump});
    // The missing name is passed over and "hi" after the match is ignored. Seventeen bytes fill
    // one dump line of 16 and start a second at offset 10 hex.
    QTest::newRow("only the first of several files")
        << QStringList{"missing", "seventeen", "hi"} << true
        << "30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66 7e"
        << lines({"Dropped file: {seventeen}", "Size: 17 bytes", "",
                  "00000000  30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66   0123456789abcdef",
                  dump_line("00000010", "7E", "~")});
    // With no bytes to dump, the preview ends after the blank line.
    QTest::newRow("empty file") << QStringList{"empty"} << false << ""
                                << lines({"Dropped file: {empty}", "Size: 0 bytes", "", ""});
#ifndef Q_OS_WIN
    // The preview names the link as it was dropped, not the file behind it, while the size and
    // bytes are those of the file.
    QTest::newRow("link to a file")
        << QStringList{"link"} << true << "48 69 0a"
        << lines({"Dropped file: {link}", "Size: 3 bytes", "", hi_dump});
#endif
    // With no usable item the drop leaves both areas untouched and shows no message.
    QTest::newRow("nothing that is a file")
        << QStringList{"dir", "missing", "https://example.com/"} << true << "before"
        << "before preview";
}

void TestConverterTab::drop() {
    QFETCH(QStringList, items);
    QFETCH(bool, hex_in);
    QFETCH(QString, input);
    QFETCH(QString, preview);

    file("hi", "Hi\n");
    file("crlf", "a\rb\r\nc\xa0");
    file("seventeen", "0123456789abcdef~");
    file("empty", "");
    QVERIFY(QDir(dir->path()).mkdir("dir"));
#ifndef Q_OS_WIN
    QVERIFY(QFile::link(dir->filePath("hi"), dir->filePath("link")));
#endif
    QList<QUrl> urls;
    // The plain names contain no colon, so a colon marks an item as a complete URL.
    for (const QString& item : items)
        urls << (item.contains(':') ? QUrl(item) : QUrl::fromLocalFile(dir->filePath(item)));
    // The braces keep a short name such as "hi" from being replaced inside other text. A name the
    // row does not use is simply not found.
    for (const QString& name : QStringList{"hi", "crlf", "seventeen", "empty", "link"})
        preview.replace("{" + name + "}", dir->filePath(name));

    tab->hex_in_chk->setChecked(hex_in);
    tab->input->setPlainText(QStringLiteral("before"));
    tab->output->setPlainText(QStringLiteral("kept"));
    tab->preview->setPlainText(QStringLiteral("before preview"));
    SeenBox box;
    // No box is expected. Should one open anyway, it is recorded and closed, and the test fails at
    // the end instead of waiting for a user.
    answer_modals(tab, {read_box(box)});

    const Dropped dropped = drop_urls(urls);
    // Gives events that the drop may have queued a chance to run before the state is checked.
    QCoreApplication::processEvents();
    QVERIFY(dropped.entered);
    // The drop event stays unaccepted even when the file was loaded, so the loaded text below is
    // the sign of success.
    QCOMPARE(dropped.accepted, false);

    QCOMPARE(tab->input->toPlainText(), input);
    QCOMPARE(tab->preview->toPlainText(), preview);
    QCOMPARE(tab->output->toPlainText(), QStringLiteral("kept"));
    QCOMPARE(tab->hex_in_chk->isChecked(), hex_in);
    QCOMPARE(box.seen, false);
}

void TestConverterTab::drop_cut_preview() {
    // Lines keep the input area quick; the dump shows the first PREVIEW_LIMIT bytes only.
    QByteArray data;
    // Each line is 15 characters and a line break, so it fills one dump line of 16 bytes. One line
    // more than fits the limit is enough to have the preview cut.
    for (qsizetype i = 0; i < PREVIEW_LIMIT / 16 + 1; ++i)
        data += "line of sixteen\n";
    const QString path = file("big", data);
    QVERIFY(drop_urls({QUrl::fromLocalFile(path)}).entered);

    // The cut affects the dump alone: the input area still gets the whole file.
    QCOMPARE(tab->input->toPlainText().size(), data.size());
    const QStringList shown = tab->preview->toPlainText().split(QLatin1Char('\n'));
    // Three lines for name, size and blank, then one for each 16 bytes shown, then the closing
    // note.
    QCOMPARE(shown.size(), 3 + PREVIEW_LIMIT / 16 + 1);
    QCOMPARE(shown[1], QStringLiteral("Size: %1 bytes").arg(data.size()));
    // The last dumped line starts 16 bytes before the limit, which proves that the dump reaches
    // the limit and goes no further.
    QCOMPARE(
        shown[shown.size() - 2],
        dump_line(QStringLiteral("%1").arg(PREVIEW_LIMIT - 16, 8, 16, QLatin1Char('0')).toUpper(),
                  "6C 69 6E 65 20 6F 66 20 73 69 78 74 65 65 6E 0A", "line of sixteen."));
    QCOMPARE(shown.last(), preview_note(PREVIEW_LIMIT, data.size()));
    QVERIFY2(shown.last().contains(QString::number(PREVIEW_LIMIT)) &&
                 shown.last().contains(QString::number(data.size())),
             qPrintable(shown.last()));
}

void TestConverterTab::drop_too_large() {
    const QString path = dir->filePath("huge");
    {
        // The inner block closes the file before it is dropped. One byte over the limit is the
        // smallest size to be refused, and resizing sets it without writing the content.
        QFile huge(path);
        QVERIFY(huge.open(QIODevice::WriteOnly));
        QVERIFY(huge.resize(DROP_LIMIT + 1));
    }
    tab->input->setPlainText(QStringLiteral("before"));
    tab->preview->setPlainText(QStringLiteral("before preview"));
    SeenBox box;
    answer_modals(tab, {read_box(box)});

    drop_urls({QUrl::fromLocalFile(path)});

    QVERIFY(box.seen);
    QCOMPARE(box.title, APP_NAME);
    QCOMPARE(box.icon, QMessageBox::Information);
    QCOMPARE(box.text, QStringLiteral("%1 is %2 bytes, too large for the input area. Open it in "
                                      "the File tab, which converts files of any size.")
                           .arg(QDir::toNativeSeparators(path))
                           .arg(DROP_LIMIT + 1));
    // The refusal comes before anything is replaced, so both areas keep their text.
    QCOMPARE(tab->input->toPlainText(), QStringLiteral("before"));
    QCOMPARE(tab->preview->toPlainText(), QStringLiteral("before preview"));
}

void TestConverterTab::drop_unreadable() {
    QString path = file("locked", "secret");
    QFile::setPermissions(path, {});
    // Removing the permissions does not stop a privileged user, so opening the file is tried first
    // to see whether it really is locked.
    if (QFile locked(path); locked.open(QIODevice::ReadOnly)) {
        // Privileges read past permissions; this file exists but no one can read it.
        path = QStringLiteral("/proc/self/mem");
        // Without such a file there is nothing left to test with, so the test is skipped and not
        // failed.
        if (!QFileInfo(path).isFile())
            QSKIP("no unreadable file to be had with these privileges");
    }
    tab->input->setPlainText(QStringLiteral("before"));
    tab->preview->setPlainText(QStringLiteral("before preview"));
    SeenBox box;
    answer_modals(tab, {read_box(box)});

    drop_urls({QUrl::fromLocalFile(path)});

    QVERIFY(box.seen);
    QCOMPARE(box.title, APP_NAME);
    QCOMPARE(box.icon, QMessageBox::Critical);
    const QString prefix = "Could not read " + QDir::toNativeSeparators(path) + ": ";
    // The system's reason varies between the two kinds of file, so it only has to be present.
    QVERIFY2(box.text.startsWith(prefix) && box.text.size() > prefix.size(), qPrintable(box.text));
    QCOMPARE(tab->input->toPlainText(), QStringLiteral("before"));
    QCOMPARE(tab->preview->toPlainText(), QStringLiteral("before preview"));
}

void TestConverterTab::save_output_data() {
    // The rows hold the input for a conversion and the bytes expected on disk after its output is
    // saved.
    QTest::addColumn<QString>("direction");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("hex_in");
    QTest::addColumn<bool>("hex_out");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QByteArray>("saved");

    // H and i are bytes C8 and 89 in EBCDIC and show as U+00C8 and U+0089. Saving writes those
    // characters as UTF-8, two bytes each, and not the raw EBCDIC bytes.
    QTest::newRow("EBCDIC bytes as characters in UTF-8")
        << A2E << ASCII << false << false << "Hi" << QByteArray("\xc3\x88\xc2\x89");
    // Byte 25 is the line feed in IBM 037, so this decodes to A, CR LF, B and a lone CR. The
    // output area turns both line ends into a single line break, and the file gets what the area
    // holds.
    QTest::newRow("CR LF saved as LF")
        << E2A << ASCII << true << false << "c1 0d 25 c2 0d" << QByteArray("A\nB\n");
    // Byte 41 is the no-break space, which the output area gives back as a plain one.
    QTest::newRow("no-break space saved as space")
        << E2A << LATIN1 << true << false << "41 c1" << QByteArray(" A");
    // The Latin-1 target governs the conversion, but the file is still written in UTF-8: U+00E9
    // and U+00A4 take two bytes each.
    QTest::newRow("UTF-8 whatever the target")
        << E2A << LATIN1 << true << false << "51 9f" << QByteArray("\xc3\xa9\xc2\xa4");
    // The file holds the five characters "c3 a9" as shown, not the two bytes they describe.
    QTest::newRow("hex output saved as hex")
        << E2A << UTF8 << true << true << "51" << QByteArray("c3 a9");
}

void TestConverterTab::save_output() {
    QFETCH(QString, direction);
    QFETCH(QString, target);
    QFETCH(bool, hex_in);
    QFETCH(bool, hex_out);
    QFETCH(QString, input);
    QFETCH(QByteArray, saved);

    set_up(direction, IBM037, target, STRICT, hex_in, hex_out, input);
    QTest::mouseClick(tab->btn_convert, Qt::LeftButton);
    const QString path = dir->filePath("saved.txt");
    SeenDialog dialog;
    SeenBox box;
    // Two windows follow from one click: the save dialog, then the box that confirms the saved
    // path.
    answer_modals(tab, {choose_file(dialog, dir->path(), "saved.txt"), read_box(box)});
    QTest::mouseClick(tab->btn_save, Qt::LeftButton);

    QVERIFY(dialog.seen);
    QCOMPARE(dialog.title, QStringLiteral("Save Output"));
    QCOMPARE(dialog.filters, (QStringList{"Text Files (*.txt)", ALL_FILES_FILTER}));
    // The dialog must propose output.txt in the current directory. It was read before the answer
    // chose another place.
    QCOMPARE(QFileInfo(dialog.proposed).fileName(), QStringLiteral("output.txt"));
    QCOMPARE(QFileInfo(dialog.proposed).absolutePath(), QDir::currentPath());
    QCOMPARE(read_all(path), saved);
    QVERIFY(box.seen);
    QCOMPARE(box.title, APP_NAME);
    QCOMPARE(box.icon, QMessageBox::Information);
    QCOMPARE(box.text, "Saved: " + path);
}

void TestConverterTab::save_replaces_existing_file() {
    // The old content is longer than the new, so any bytes left from it would show in the
    // comparison.
    const QString path = file("old.txt", QByteArray(100, 'x'));
    // Blanks and a line break count as something to save. Only an empty output leads to the
    // message that save_nothing() checks.
    tab->output->setPlainText(QStringLiteral("  \n"));
    SeenDialog dialog;
    SeenBox replace;
    SeenBox saved;
    // The question whether to replace the file opens while the dialog is being accepted, so the
    // second answer runs inside the first. The third meets the final box.
    answer_modals(tab, {choose_file(dialog, dir->path(), "old.txt"),
                        read_box(replace, QMessageBox::Yes), read_box(saved)});
    QTest::mouseClick(tab->btn_save, Qt::LeftButton);

    QVERIFY(replace.seen);
    QCOMPARE(read_all(path), QByteArray("  \n"));
    QCOMPARE(saved.text, "Saved: " + path);
}

void TestConverterTab::save_nothing() {
    SeenBox box;
    // The output of a new tab is empty, so the message must come straight away. Had a file dialog
    // opened instead, its class name would end up in the title.
    answer_modals(tab, {read_box(box)});
    QTest::mouseClick(tab->btn_save, Qt::LeftButton);

    QVERIFY(box.seen);
    QCOMPARE(box.title, APP_NAME);
    QCOMPARE(box.icon, QMessageBox::Information);
    QCOMPARE(box.text, QStringLiteral("Nothing to save."));
}

void TestConverterTab::save_cancelled() {
    tab->output->setPlainText(QStringLiteral("text"));
    SeenDialog dialog;
    SeenBox box;
    // The empty name makes the answer cancel the dialog. The second answer is there to catch a box
    // that should not come.
    answer_modals(tab, {choose_file(dialog, dir->path(), {}), read_box(box)});
    QTest::mouseClick(tab->btn_save, Qt::LeftButton);
    QCoreApplication::processEvents();

    QVERIFY(dialog.seen);
    QCOMPARE(box.seen, false);
    // Cancelling must not leave even an empty file behind.
    QCOMPARE(QDir(dir->path()).isEmpty(), true);
}

// The message names the system's reason; a device is written to, never replaced, and nothing is
// left where the write failed.
void TestConverterTab::save_write_failure_data() {
    QTest::addColumn<QString>("folder"); // empty: the test's own
    QTest::addColumn<QString>("name");
    // Tells the test which limit to set up itself. Empty means that the path alone makes the write
    // fail.
    QTest::addColumn<QString>("limit");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing folder") << ""
                                    << "missing/out.txt"
                                    << ""
                                    << "No such file or directory";
    // Each write to this device fails as if the disk were full. As it exists, it also brings up
    // the question whether to replace it.
    QTest::newRow("full device") << "/dev"
                                 << "full"
                                 << ""
                                 << "No space left on device";
    QTest::newRow("full disk") << ""
                               << "small/out.txt"
                               << "full disk"
                               << "No space left on device";
    QTest::newRow("file size limit") << ""
                                     << "out.txt"
                                     << "file size"
                                     << "File too large";
}

void TestConverterTab::save_write_failure() {
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, limit);
    QFETCH(QString, reason);
    // The row could not name the folder, because init() creates it after the rows are built.
    if (folder.isEmpty())
        folder = dir->path();
    const QString path = folder + QLatin1Char('/') + name;
    const QString small = dir->filePath("small");
    bool mounted = false;
    // Set up before the mount, so that it runs however the test ends, whether by a failed check or
    // a skip. cleanup() can then remove the temporary folder with nothing mounted in it.
    const auto unmount = qScopeGuard([&] {
        if (mounted)
            QProcess::execute("umount", {small});
    });
    if (limit == "full disk") {
        // A memory file system of 64 kB. Mounting usually needs privileges, so a refusal skips the
        // row.
        mounted =
            QDir(dir->path()).mkdir("small") &&
            QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=64k", "tmpfs", small}) == 0;
        if (!mounted)
            QSKIP("cannot mount a small file system here");
    }
    // More than the limits hold: 200 kB.
    const QString text = QString(99, QLatin1Char('x')).append(QLatin1Char('\n')).repeated(2000);
    tab->output->setPlainText(text);
    // True for the device, false for the other rows. It decides below whether a question about
    // replacing is expected, and whether the path must still exist at the end.
    const bool exists = QFileInfo::exists(path);
    const QDir where = QFileInfo(path).absoluteDir();
    // Hidden files are included, so a temporary file left beside the target would show up when the
    // list is compared at the end.
    const QStringList files = where.entryList(QDir::Files | QDir::Hidden);

    SeenDialog dialog;
    SeenBox replace;
    SeenBox box;
    SeenBox second;
    std::deque<Answer> answers{choose_file(dialog, folder, name)};
    // The answers have to match the windows in number and order. An extra one here would take the
    // error box for the question.
    if (exists)
        answers.push_back(read_box(replace, QMessageBox::Yes));
    // The last answer waits for a second message, which must not come.
    answers.insert(answers.end(), {read_box(box), read_box(second)});
    answer_modals(tab, std::move(answers));
    // Keeps the limit in force now, so that it can be put back after the click.
    rlimit unlimited{};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &unlimited) == 0);
    if (limit == "file size") {
        // Going over the file size limit sends this signal, which by default ends the process.
        // Once it is ignored, the write fails with an error that the tab can report.
        std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit drops to 65536 bytes. The hard limit stays, since raising it again
        // would need privileges.
        const rlimit small_files{64 << 10, unlimited.rlim_max};
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &small_files) == 0);
    }
    QTest::mouseClick(tab->btn_save, Qt::LeftButton);
    QCoreApplication::processEvents();
    // Restored before the checks, as the limit holds for each file the process writes and would
    // otherwise reach later tests.
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &unlimited) == 0);

    QCOMPARE(replace.seen, exists);
    QVERIFY(box.seen);
    QCOMPARE(box.title, APP_NAME);
    QCOMPARE(box.icon, QMessageBox::Critical);
    // Here the whole reason is compared, so the tab has to pass on the system's own wording for
    // each failure.
    QCOMPARE(box.text, "Could not write " + QDir::toNativeSeparators(path) + ": " + reason);
    QCOMPARE(second.seen, false);
    // A failed save must keep the output, so the user can try another place.
    QCOMPARE(tab->output->toPlainText(), text);
    // No regular file may be there: neither a partly written one, nor one that has taken the place
    // of the device, which the next check expects to exist still.
    QCOMPARE(QFileInfo(path).isFile(), false);
    QCOMPARE(QFileInfo(path).exists(), exists);
    QCOMPARE(where.entryList(QDir::Files | QDir::Hidden), files);
}

// Creates the application object, which the widgets need, and runs the test slots. The moc include
// after it is needed because a class with Q_OBJECT is defined in a source file and not in a
// header.
QTEST_MAIN(TestConverterTab)
#include "test_converter_tab.moc"
