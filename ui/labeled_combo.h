#pragma once

#include <QComboBox>
#include <QLabel>
#include <QStringList>
#include <QWidget>

// A selector that asks for room for its longest entry but gives way down to a few characters,
// eliding the current entry; the popup and the tool tip show it whole.
class ElidingComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit ElidingComboBox(QWidget* parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A label and a selector side by side; the entries are fixed at construction.
class LabeledCombo : public QWidget {
    Q_OBJECT

public:
    LabeledCombo(const QString& label, const QStringList& entries, QWidget* parent = nullptr);

    [[nodiscard]] QString currentText() const;

    QLabel* lbl;
    QComboBox* cbx;
};
