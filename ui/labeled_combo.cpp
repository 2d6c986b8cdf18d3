#include "ui/labeled_combo.h"

#include <QHBoxLayout>

LabeledCombo::LabeledCombo(const QString& label, const QStringList& entries, QWidget* parent)
    : QWidget(parent)
    , lbl(new QLabel(label, this))
    , cbx(new QComboBox(this)) {
    lbl->setObjectName("lbl");
    cbx->setObjectName("cbx");
    cbx->setEditable(false);
    cbx->addItems(entries);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lbl);
    layout->addWidget(cbx);
}

QString LabeledCombo::currentText() const {
    return cbx->currentText();
}
