#pragma once

#include "core/guess.h"
#include "ui/labeled_combo.h"

#include <QByteArray>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QTreeWidget>

// Ranks the code pages for some bytes and lets the user take one: the five most likely pages
// with their scores, why, and how each reads the place where the leading pages differ, beside
// a list of the bytes they read differently.
class GuessDialog : public QDialog {
    Q_OBJECT

public:
    // `kind` records: the bytes are the text of records, one a line, whose places are named by
    // record.
    explicit GuessDialog(const QByteArray& bytes, QWidget* parent = nullptr,
                         quorvex::Sample kind = quorvex::Sample::data);

    // The label of the selected page, as the code page selectors show it.
    [[nodiscard]] QString chosen_label() const;

    QLabel* verdict_lbl;
    QLabel* differences_lbl;
    QTreeWidget* pages_list;
    QDialogButtonBox* buttons;
};

// Guesses the page of `bytes` in the dialog and sets `selector` on the page the user takes.
void guess_codepage(QWidget* parent, const QByteArray& bytes, LabeledCombo* selector,
                    quorvex::Sample kind = quorvex::Sample::data);
