#pragma once

#include <QComboBox>
#include <QLabel>
#include <QStringList>
#include <QWidget>

// A label and a selector side by side; the entries are fixed at construction.
class LabeledCombo : public QWidget {
    Q_OBJECT

public:
    LabeledCombo(const QString& label, const QStringList& entries, QWidget* parent = nullptr);

    [[nodiscard]] QString currentText() const;

    QLabel* lbl;
    QComboBox* cbx;
};
