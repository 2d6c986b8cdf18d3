#include "ui/guess_dialog.h"

#include "core/charset.h"
#include "core/guess.h"
#include "ui/qt_text.h"

#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr std::size_t SHOWN = 5;
constexpr std::size_t SAMPLE_BYTES = 80;

// The first bytes as the page reads them, on one line: line ends as a visible mark, other
// controls as a middle dot.
QString one_line(const QByteArray& bytes, std::string_view codec) {
    const std::string_view head(bytes.constData(),
                                std::min<std::size_t>(SAMPLE_BYTES, std::size_t(bytes.size())));
    QString line = to_qstring(quorvex::decode(head, codec, "replace"));
    for (QChar& c : line) {
        if (c == QChar(0x0A) || c == QChar(0x85) || c == QChar(0x0D))
            c = QChar(0x23CE);
        else if (c.category() == QChar::Other_Control)
            c = QChar(0x00B7);
    }
    if (std::size_t(bytes.size()) > SAMPLE_BYTES)
        line += QChar(0x2026);
    return line;
}

} // namespace

GuessDialog::GuessDialog(const QByteArray& bytes, QWidget* parent)
    : QDialog(parent) {
    setObjectName("guess_dialog");
    setWindowTitle(tr("Guess the Code Page"));
    verdict_lbl = new QLabel(this);
    verdict_lbl->setObjectName("verdict_lbl");
    verdict_lbl->setWordWrap(true);
    pages_list = new QTreeWidget(this);
    pages_list->setObjectName("pages_list");
    pages_list->setHeaderLabels({tr("Code page"), tr("Score"), tr("Why"), tr("Reads as")});
    pages_list->setRootIsDecorated(false);
    // The page and the score take what they need, the reading of the bytes what is left.
    pages_list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    pages_list->header()->setSectionResizeMode(3, QHeaderView::Stretch);
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName("buttons");
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Use This Page"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(verdict_lbl);
    layout->addWidget(pages_list, 1);
    layout->addWidget(buttons);

    const quorvex::Guess g = quorvex::guess_codepages(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    const QString verdict = utf8_qstring(quorvex::verdict_name(g.verdict));
    std::size_t alike = 0;
    for (const quorvex::PageGuess& p : g.pages)
        alike += p.group == 0;
    if (g.verdict == quorvex::Verdict::ebcdic && g.neutral)
        verdict_lbl->setText(tr("%1, but nothing in these bytes tells the code pages apart: %2 "
                                "pages read them alike. Take the page the data comes from.")
                                 .arg(verdict)
                                 .arg(alike));
    else if (g.verdict == quorvex::Verdict::ebcdic)
        verdict_lbl->setText(g.clear ? tr("%1: %2.").arg(verdict, utf8_qstring(g.reason))
                                     : tr("%1: %2; no page is clearly ahead of the next.")
                                           .arg(verdict, utf8_qstring(g.reason)));
    else
        verdict_lbl->setText(tr("Not EBCDIC text: %1 (%2).").arg(verdict, utf8_qstring(g.reason)));
    for (std::size_t i = 0; i < g.pages.size() && i < SHOWN; ++i) {
        const quorvex::PageGuess& p = g.pages[i];
        auto* item = new QTreeWidgetItem(pages_list);
        item->setText(0, utf8_qstring(p.label));
        // Pages that the bytes do not tell apart get no score of their own.
        item->setText(1, g.neutral && p.group == 0
                             ? tr("alike")
                             : QStringLiteral("%1 %").arg(100.0 * p.share, 0, 'f', 1));
        item->setText(2, utf8_qstring(p.reason));
        item->setText(3, one_line(bytes, p.codec));
        item->setToolTip(2, utf8_qstring(p.reason));
    }
    pages_list->setCurrentItem(pages_list->topLevelItem(0));
    buttons->button(QDialogButtonBox::Ok)->setEnabled(pages_list->topLevelItemCount() > 0);
    resize(1100, 300);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(pages_list, &QTreeWidget::itemDoubleClicked, this, &QDialog::accept);
}

QString GuessDialog::chosen_label() const {
    const QTreeWidgetItem* item = pages_list->currentItem();
    return item ? item->text(0) : QString();
}

void guess_codepage(QWidget* parent, const QByteArray& bytes, LabeledCombo* selector) {
    GuessDialog dialog(bytes, parent);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const int index = selector->cbx->findText(dialog.chosen_label());
    if (index >= 0)
        selector->cbx->setCurrentIndex(index);
}
