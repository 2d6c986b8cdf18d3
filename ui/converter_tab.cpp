/*
 * Builds a tab that converts its input between EBCDIC and an ASCII-side encoding, tests round
 * trips, and loads or saves files. convert() and roundtrip() both take a snapshot of the controls
 * through _get_params(), turn the input into bytes or text depending on the direction, and pass it
 * to the quorvex functions; exceptions from there end in a message box. A dropped file just fills
 * the input area and waits for a button. The text areas are the shared state: copying and saving
 * read what the output area shows at that moment, not a stored result.
 */
#include "ui/converter_tab.h"

#include "core/charset.h"
#include "core/conversion.h"
#include "core/hex.h"
#include "core/roundtrip.h"
#include "core/tables.h"
#include "ui/directions.h"
#include "ui/file_io.h"
#include "ui/preview.h"
#include "ui/qt_text.h"
#include "ui/quoted_literal.h"
#include "ui/wait_cursor.h"

#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QMimeData>
#include <QSplitter>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>
#include <initializer_list>

namespace {

// What the input area holds, as the core reads it: hex digits, or one byte per character.
constexpr std::string_view INPUT_ENCODING = "latin-1";

QString hex_qstring(std::string_view bytes) {
    return latin1_qstring(quorvex::to_hex(bytes));
}

QString count(std::size_t n) {
    return QString::number(n);
}

// Tests and style sheets find every field by its name.
template <typename Widget>
Widget* named(Widget* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

} // namespace

ConverterTab::ConverterTab(QWidget* parent)
    : QWidget(parent) {
    // The entries are the same constants that convert(), roundtrip() and swap_dir() compare with
    // the current text, so the direction is recognised by its label.
    dir_cbx = named(new LabeledCombo(tr("Direction:"), {EBCDIC_TO_ASCII, ASCII_TO_EBCDIC}, this),
                    "dir_cbx");
    cp_cbx =
        named(new LabeledCombo(tr("EBCDIC codepage:"), labels_of(quorvex::EBCDIC_CODEPAGES), this),
              "cp_cbx");
    ascii_cbx =
        named(new LabeledCombo(tr("ASCII target:"), labels_of(quorvex::ASCII_TARGETS), this),
              "ascii_cbx");
    errors_cbx =
        named(new LabeledCombo(tr("Errors:"), labels_of(quorvex::ERROR_MODES), this), "errors_cbx");
    hex_in_chk = named(new QCheckBox(tr("Input is Hex"), this), "hex_in_chk");
    hex_out_chk = named(new QCheckBox(tr("Output as Hex"), this), "hex_out_chk");
    btn_convert = named(new QPushButton(tr("Convert"), this), "btn_convert");
    btn_round = named(new QPushButton(tr("Round-trip Test"), this), "btn_round");
    btn_copy_out = named(new QPushButton(tr("Copy Output"), this), "btn_copy_out");
    btn_swap = named(new QPushButton(tr("\u21c6 Swap"), this), "btn_swap");

    auto* top_row = new QHBoxLayout;
    // The element type is spelled out because the pointers have different widget types, from which
    // no common type can be deduced.
    for (QWidget* widget : std::initializer_list<QWidget*>{dir_cbx, cp_cbx, ascii_cbx, errors_cbx,
                                                           hex_in_chk, hex_out_chk, btn_convert,
                                                           btn_round, btn_copy_out, btn_swap})
        top_row->addWidget(widget);
    top_row->addStretch(1);

    input =
        named(new TextArea(tr("Enter text here (or HEX if 'Input is Hex' is checked). You can also "
                              "drag & drop a file."),
                           this),
              "input");
    output = named(new TextArea(tr("Output will appear here\u2026"), this), "output");
    preview = named(new TextArea(tr("Decoded preview / logs\u2026"), this), "preview");
    preview->setReadOnly(true);
    preview->setMaximumHeight(120);

    btn_clear = named(new QPushButton(tr("Clear"), this), "btn_clear");
    btn_paste = named(new QPushButton(tr("Paste"), this), "btn_paste");
    btn_copy = named(new QPushButton(tr("Copy"), this), "btn_copy");
    btn_save = named(new QPushButton(tr("Save Output\u2026"), this), "btn_save");
    auto* bottom_row = new QHBoxLayout;
    for (QWidget* widget :
         std::initializer_list<QWidget*>{btn_clear, btn_paste, btn_copy, btn_save})
        bottom_row->addWidget(widget);
    bottom_row->addStretch(1);

    // Adding the text areas to a splitter makes the splitter their parent in place of the tab.
    auto* vertical = new QSplitter(Qt::Vertical, this);
    auto* horizontal = new QSplitter(Qt::Horizontal, vertical);
    horizontal->addWidget(input);
    horizontal->addWidget(output);
    horizontal->setSizes({600, 600});
    vertical->addWidget(horizontal);
    vertical->addWidget(preview);
    vertical->setSizes({700, 150});

    // The two rows were created without a parent; this layout takes ownership when they are added.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top_row);
    layout->addWidget(vertical);
    layout->addLayout(bottom_row);

    // Without this, Qt sends the tab no drag or drop events.
    setAcceptDrops(true);

    connect(btn_convert, &QPushButton::clicked, this, &ConverterTab::convert);
    connect(btn_round, &QPushButton::clicked, this, &ConverterTab::roundtrip);
    connect(btn_copy_out, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(output->toPlainText()); });
    connect(btn_swap, &QPushButton::clicked, this, &ConverterTab::swap_dir);
    connect(btn_clear, &QPushButton::clicked, this, [this] {
        input->clear();
        output->clear();
        preview->clear();
    });
    // Inserts at the cursor, so the rest of the input stays, unlike a dropped file, which replaces
    // it all.
    connect(btn_paste, &QPushButton::clicked, this,
            [this] { input->insertPlainText(QGuiApplication::clipboard()->text()); });
    connect(btn_copy, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(input->toPlainText()); });
    connect(btn_save, &QPushButton::clicked, this, &ConverterTab::save_output);
}

// Maps each displayed label back to its name through the same table that filled the combo, so both
// places must keep using one table. The values are listed in the field order of Params.
ConverterTab::Params ConverterTab::_get_params() const {
    return {name_of(quorvex::EBCDIC_CODEPAGES, cp_cbx->currentText()),
            name_of(quorvex::ASCII_TARGETS, ascii_cbx->currentText()),
            name_of(quorvex::ERROR_MODES, errors_cbx->currentText()), hex_in_chk->isChecked(),
            hex_out_chk->isChecked()};
}

// Hex input names bytes in the target's encoding; typed text is taken as it stands.
quorvex::Text ConverterTab::_text_to_encode(const quorvex::Text& source, const Params& p) const {
    if (!p.hex_in)
        return source;
    // With an ASCII-compatible target, hex input 41 becomes the byte 0x41 and then the text "A",
    // which is what gets encoded to EBCDIC.
    return quorvex::decode(
        quorvex::ensure_bytes_from_hex_or_text(source, true, INPUT_ENCODING, p.errors),
        p.target_encoding, p.errors);
}

// Both areas are written after the core calls have returned, so an exception leaves the previous
// output and log in place.
void ConverterTab::convert() {
    try {
        const Params p = _get_params();
        const QString direction = dir_cbx->currentText();
        const quorvex::Text source = to_text(input->toPlainText());

        QString out_text;
        QStringList lines;
        if (direction == EBCDIC_TO_ASCII) {
            // Typed input stands for raw EBCDIC bytes here: the character U+00C1 is byte 0xC1,
            // which is "A" in the common EBCDIC code pages.
            const quorvex::Bytes ebcdic =
                quorvex::ensure_bytes_from_hex_or_text(source, p.hex_in, INPUT_ENCODING, p.errors);
            const quorvex::Conversion result =
                quorvex::ebcdic_to_text(ebcdic, p.ebcdic_codec, p.target_encoding, p.errors);
            // Shows the target bytes decoded again rather than result.text, so characters lost or
            // substituted in the target encoding show up. This step is for display and uses
            // "replace" whatever error mode is selected.
            out_text =
                p.hex_out ? hex_qstring(result.bytes)
                          : to_qstring(quorvex::decode(result.bytes, p.target_encoding, "replace"));
            lines << tr("EBCDIC bytes: %1").arg(count(ebcdic.size()))
                  << tr("Decoded Unicode length: %1").arg(count(result.text.size()))
                  << tr("Target encoding: %1 (%2 bytes)")
                         .arg(utf8_qstring(p.target_encoding), count(result.bytes.size()))
                  << tr("Errors: %1").arg(utf8_qstring(p.errors));
        } else {
            const quorvex::Text text = _text_to_encode(source, p);
            const quorvex::Conversion result =
                quorvex::text_to_ebcdic(text, p.ebcdic_codec, p.target_encoding, p.errors);
            // EBCDIC bytes appear as one Latin-1 character each, so "A" encoded as 0xC1 shows as
            // U+00C1. The other direction reads typed input the same way.
            out_text = p.hex_out ? hex_qstring(result.bytes) : latin1_qstring(result.bytes);
            // Passing both values to one arg() call fills them in a single pass, so a percent sign
            // in a label is not taken for a placeholder.
            lines
                << tr("Unicode length: %1").arg(count(result.text.size()))
                << tr("EBCDIC %1 bytes: %2").arg(cp_cbx->currentText(), count(result.bytes.size()))
                << tr("Errors: %1").arg(utf8_qstring(p.errors));
        }
        output->setPlainText(out_text);
        preview->setPlainText(lines.join(QLatin1Char('\n')));
    } catch (const std::exception& e) {
        QMessageBox::critical(this, tr("Conversion error"), utf8_qstring(e.what()));
    }
}

// Reports in the preview alone and leaves the output area untouched; the "Output as Hex" box has
// no effect here.
void ConverterTab::roundtrip() {
    try {
        const Params p = _get_params();
        const quorvex::Text source = to_text(input->toPlainText());
        const QString direction = dir_cbx->currentText();

        QString verdict;
        QString original;
        QString back;
        if (direction == EBCDIC_TO_ASCII) {
            const quorvex::Bytes start =
                quorvex::ensure_bytes_from_hex_or_text(source, p.hex_in, INPUT_ENCODING, p.errors);
            const quorvex::EbcdicTrip trip =
                quorvex::roundtrip_ebcdic(start, p.ebcdic_codec, p.target_encoding, p.errors);
            verdict = utf8_qstring(trip.verdict.summary());
            // Hex makes differences visible between bytes that have no printable form.
            original = hex_qstring(start);
            back = hex_qstring(trip.back);
        } else {
            const quorvex::Text start = _text_to_encode(source, p);
            const quorvex::TextTrip trip =
                quorvex::roundtrip_text(start, p.ebcdic_codec, p.target_encoding, p.errors);
            verdict = utf8_qstring(trip.verdict.summary());
            // Quoting and escaping expose differences that plain text would hide, such as a
            // trailing space or a tab, which appears as \t.
            original = quoted_literal(start);
            back = quoted_literal(trip.back);
        }
        // The {} entries are empty strings, which the join turns into blank lines between the
        // sections.
        preview->setPlainText(QStringList{
            verdict, {}, QStringLiteral("Original:"), original, {}, QStringLiteral("Back:"), back}
                                  .join(QLatin1Char('\n')));
    } catch (const std::exception& e) {
        QMessageBox::critical(this, tr("Round-trip error"), utf8_qstring(e.what()));
    }
}

// Changes the direction alone; the input and output texts are not exchanged.
void ConverterTab::swap_dir() {
    dir_cbx->cbx->setCurrentText(dir_cbx->currentText() == EBCDIC_TO_ASCII ? ASCII_TO_EBCDIC
                                                                           : EBCDIC_TO_ASCII);
}

// A drag that is not accepted here never reaches dropEvent(). Web links also count as URLs and are
// sorted out there.
void ConverterTab::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void ConverterTab::dropEvent(QDropEvent* event) {
    // The drop is left unaccepted: the file is only read, so the source must not delete it.
    for (const QUrl& url : event->mimeData()->urls()) {
        // The path is empty for a URL that is not a local file, and isFile() rules out folders.
        // The first regular file is loaded and the rest are ignored.
        const QString path = url.toLocalFile();
        if (!path.isEmpty() && QFileInfo(path).isFile()) {
            _load_dropped(path);
            return;
        }
    }
}

void ConverterTab::_load_dropped(const QString& path) {
    // Checked before reading, so an oversized file is never brought into memory. A file of exactly
    // DROP_LIMIT bytes is still loaded.
    const qint64 size = QFileInfo(path).size();
    if (size > DROP_LIMIT) {
        QMessageBox::information(
            this, QGuiApplication::applicationDisplayName(),
            tr("%1 is %2 bytes, too large for the input area. Open it in the File tab, which "
               "converts files of any size.")
                .arg(QDir::toNativeSeparators(path), QString::number(size)));
        return;
    }

    QString error;
    {
        // The inner block ends the life of the wait cursor before a message box can open below.
        WaitCursor wait;
        QByteArray data;
        if (read_file(path, data, error)) {
            // A view into data without a copy, so data must stay alive and unchanged while bytes
            // and shown are in use.
            const std::string_view bytes(data.constData(), static_cast<std::size_t>(data.size()));
            // The box is read at the time of the drop, giving the input the form that convert()
            // expects while the box keeps that state.
            input->setPlainText(hex_in_chk->isChecked() ? hex_qstring(bytes)
                                                        : latin1_qstring(bytes));
            // substr() stops at the end of the data, so a short file is dumped whole and gets no
            // note about the cut.
            const std::string_view shown = bytes.substr(0, PREVIEW_LIMIT);
            QString text =
                tr("Dropped file: %1\nSize: %2 bytes").arg(path, QString::number(data.size())) +
                QStringLiteral("\n\n") + latin1_qstring(quorvex::hexdump(shown));
            if (shown.size() < bytes.size())
                text += QLatin1Char('\n') +
                        preview_note(static_cast<qsizetype>(shown.size()), data.size());
            preview->setPlainText(text);
        }
    }
    // Failure is recognised here by the error text alone, so read_file() has to fill it whenever
    // it fails.
    if (!error.isEmpty())
        QMessageBox::critical(this, QGuiApplication::applicationDisplayName(), error);
}

// Writes the displayed characters as UTF-8, not the converted bytes: byte 0xC1 shown as U+00C1 is
// saved as the two bytes C3 81. Hex output is saved as its digits.
void ConverterTab::save_output() {
    const QString text = output->toPlainText();
    if (text.isEmpty()) {
        QMessageBox::information(this, QGuiApplication::applicationDisplayName(),
                                 tr("Nothing to save."));
        return;
    }
    const QString path =
        QFileDialog::getSaveFileName(this, tr("Save Output"), QStringLiteral("output.txt"),
                                     QStringLiteral("Text Files (*.txt);;") + ALL_FILES_FILTER);
    // An empty path means that the dialog was cancelled, so nothing is written or reported.
    if (path.isEmpty())
        return;

    QString error;
    // Declared outside the block so that the result outlives the wait cursor and the messages
    // appear after it.
    bool written = false;
    {
        WaitCursor wait;
        written = write_file(path, text.toUtf8(), error);
    }
    if (!written) {
        QMessageBox::critical(this, QGuiApplication::applicationDisplayName(), error);
        return;
    }
    QMessageBox::information(this, QGuiApplication::applicationDisplayName(),
                             tr("Saved: %1").arg(path));
}
