#pragma once

#include "core/conversion.h"
#include "ui/labeled_combo.h"
#include "ui/text_area.h"

#include <QCheckBox>
#include <QPushButton>
#include <QWidget>

#include <string_view>

class QDragEnterEvent;
class QDropEvent;

// A dropped file larger than this is not put into the input area: a file without line breaks
// takes the area about two seconds to show at this size, as characters or as hex.
inline constexpr qsizetype DROP_LIMIT = qsizetype{2} << 20;

// The "Text" workspace: converts what the input area holds, tests the round trip, takes file
// drops and saves the output.
class ConverterTab : public QWidget {
    Q_OBJECT

public:
    explicit ConverterTab(QWidget* parent = nullptr);

    LabeledCombo* dir_cbx;
    LabeledCombo* cp_cbx;
    LabeledCombo* ascii_cbx;
    LabeledCombo* errors_cbx;
    QCheckBox* hex_in_chk;
    QCheckBox* hex_out_chk;
    QPushButton* btn_convert;
    QPushButton* btn_round;
    QPushButton* btn_copy_out;
    QPushButton* btn_swap;
    TextArea* input;
    TextArea* output;
    TextArea* preview;
    QPushButton* btn_clear;
    QPushButton* btn_paste;
    QPushButton* btn_copy;
    QPushButton* btn_save;

public slots:
    void convert();
    void roundtrip();
    void swap_dir();
    void save_output();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct Params {
        std::string_view ebcdic_codec;
        std::string_view target_encoding;
        std::string_view errors;
        bool hex_in;
        bool hex_out;
    };

    [[nodiscard]] Params _get_params() const;
    [[nodiscard]] quorvex::Text _text_to_encode(const quorvex::Text& source, const Params& p) const;
    void _load_dropped(const QString& path);
};
