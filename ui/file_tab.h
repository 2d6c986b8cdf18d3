#pragma once

#include "ui/labeled_combo.h"
#include "ui/text_area.h"

#include <QCheckBox>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <string_view>

// Where "Convert & Save…" proposes to write: the source without its extension, then
// "_ascii.txt" when the direction begins with "EBCDIC", else "_ebcdic.bin".
[[nodiscard]] QString suggested_destination(const QString& src_path, const QString& direction);

// The "File" workspace: previews one file, converts all of it and writes the result.
class FileTab : public QWidget {
    Q_OBJECT

public:
    explicit FileTab(QWidget* parent = nullptr);

    QString src_path;
    LabeledCombo* dir_cbx;
    LabeledCombo* cp_cbx;
    LabeledCombo* ascii_cbx;
    LabeledCombo* errors_cbx;
    QPushButton* btn_pick;
    QPushButton* btn_conv;
    QCheckBox* chk_show_hex;
    TextArea* preview;

public slots:
    void open_file();
    void convert_file();

private:
    struct Params {
        std::string_view ebcdic_codec;
        std::string_view target_encoding;
        std::string_view errors;
        QString direction;
    };

    [[nodiscard]] Params _params() const;
};
