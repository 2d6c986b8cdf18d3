#pragma once

#include "core/conversion.h"
#include "ui/labeled_combo.h"
#include "ui/text_area.h"

#include <QByteArray>
#include <QCheckBox>
#include <QPushButton>
#include <QSplitter>
#include <QString>
#include <QWidget>

#include <optional>
#include <string_view>

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;

// A dropped file larger than this is not put into the input area: a drop of 4 MiB takes about
// half a second to show, as characters or as hex, and the File tab converts files of any size.
inline constexpr qsizetype DROP_LIMIT = qsizetype{4} << 20;

// The "Text" workspace: converts what the input area holds, tests the round trip, takes file
// drops and saves the output.
class ConverterTab : public QWidget {
    Q_OBJECT

public:
    explicit ConverterTab(QWidget* parent = nullptr);

    LabeledCombo* dir_cbx;
    LabeledCombo* cp_cbx;
    QPushButton* btn_guess;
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
    QSplitter* areas_splitter;
    QSplitter* preview_splitter;

public slots:
    void convert();
    void roundtrip();
    void swap_dir();
    void save_output();
    // Ranks the code pages for the input's bytes and sets the selector on the one taken.
    void guess();
    // Asks for a file and puts it into the input as a drop does.
    void open_file();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Params {
        std::string_view ebcdic_codec;
        std::string_view target_encoding;
        std::string_view errors;
        bool hex_in;
        bool hex_out;
    };

    [[nodiscard]] Params _get_params() const;
    // What the input stands for: the dropped bytes while the input is as the drop left it,
    // else its text read as hex or as one byte per character.
    [[nodiscard]] quorvex::Bytes _input_bytes(const Params& p) const;
    // The text to encode; hex input and dropped bytes name bytes in the target's encoding.
    [[nodiscard]] quorvex::Text _input_text(const Params& p) const;
    void _accept_drag(QDropEvent* event) const;
    void _drop(QDropEvent* event);
    void _load_dropped(const QString& path);
    void _show_dropped();
    void _set_output(const QString& text, std::optional<QByteArray> file, const QString& name);
    // Asks whether input of hex digits alone is meant as hex; false when the user cancels.
    [[nodiscard]] bool _offer_hex();
    // Shows a failure to encode for 7-bit ASCII with the character named and UTF-8 offered;
    // false when the failure is another one, which the caller shows.
    bool _offer_utf8(const Params& p, const QString& message);

    // The bytes of the last drop, for as long as the input shows them unchanged.
    std::optional<QByteArray> dropped;
    // What the output area shows before it folds CR and U+00A0, and what "Save Output…" writes,
    // for as long as the area is unchanged since the conversion.
    std::optional<QString> output_text;
    std::optional<QByteArray> output_file;
    QString output_name;
    // The input the user chose to read as text although it is all hex digits.
    QString read_as_text;
    bool showing = false;
};
