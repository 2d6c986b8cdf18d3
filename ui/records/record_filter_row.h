#pragma once

#include "ui/records/record_filter.h"
#include "ui/records/record_model.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QWidget>

// The filter's controls: the column, the test and the value, with Apply and Clear.
class RecordFilterRow : public QWidget {
    Q_OBJECT

public:
    explicit RecordFilterRow(QWidget* parent = nullptr);

    // Offers the model's field columns, keeping the one named `keep` chosen where it is one.
    void fill_fields(const RecordModel& model, const QString& keep);
    [[nodiscard]] RecordFilter::Test test() const;
    void set_usable(bool can_filter, bool can_clear);
    // Places a control at the row's end, after its room to spare.
    void add_at_end(QWidget* widget);

    QLabel* filter_lbl;
    QComboBox* combo_filter_field;
    QComboBox* combo_filter_op;
    QLineEdit* edit_filter;
    QPushButton* btn_filter;
    QPushButton* btn_filter_clear;

private:
    QHBoxLayout* row_;
};
