#include "ui/records/record_export_row.h"

#include "ui/settings.h"

#include <QHBoxLayout>

using namespace quorvex::records;

namespace {

const QStringList FORMATS{QStringLiteral("JSONL"), QStringLiteral("CSV")};

} // namespace

RecordExportRow::RecordExportRow(QWidget* parent)
    : QWidget(parent) {
    format_cbx = new LabeledCombo(tr("Export as:"), FORMATS, this);
    zeros_chk = new QCheckBox(tr("Keep leading zeros"), this);
    zeros_chk->setToolTip(tr("Unsigned whole numbers of DISPLAY digits (PIC 9(n): account "
                             "numbers, ZIP codes) as text of all their digits"));
    position_chk = new QCheckBox(tr("Record and offset"), this);
    position_chk->setToolTip(tr("Each record's number and the offset of its first byte in the "
                                "file first, as \"record\" and \"offset\""));
    btn_export = new QPushButton(tr("Export\u2026"), this);

    format_cbx->setObjectName("format_cbx");
    zeros_chk->setObjectName("zeros_chk");
    position_chk->setObjectName("position_chk");
    btn_export->setObjectName("btn_export");

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    for (QWidget* widget :
         std::initializer_list<QWidget*>{format_cbx, zeros_chk, position_chk, btn_export})
        row->addWidget(widget);

    remember_choice(format_cbx, QStringLiteral("records/format"));
    remember_check(zeros_chk, QStringLiteral("records/keep_zeros"));
    remember_check(position_chk, QStringLiteral("records/position"));
}

bool RecordExportRow::csv() const {
    return format_cbx->cbx->currentIndex() == 1;
}

void RecordExportRow::fill(WriterOptions& options) const {
    options.format = csv() ? Format::csv : Format::jsonl;
    options.keep_zeros = zeros_chk->isChecked();
    options.position = position_chk->isChecked();
}
