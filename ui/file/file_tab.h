#pragma once

#include "core/stream_converter.h"
#include "ui/file/file_job.h"
#include "ui/file/file_preview.h"
#include "ui/labeled_combo.h"
#include "ui/text_area.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QString>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string_view>

// Where "Convert & Save…" proposes to write: the source without its extension, then
// "_ascii.txt" when the direction begins with "EBCDIC", else "_ebcdic.bin".
[[nodiscard]] QString suggested_destination(const QString& src_path, const QString& direction);

// The "File" workspace: previews the start of one file, converts all of it on a worker thread
// and writes the result.
class FileTab : public QWidget {
    Q_OBJECT

public:
    explicit FileTab(QWidget* parent = nullptr);
    ~FileTab() override;

    // Whether a pass over the file is running; the buttons that start work wait meanwhile.
    [[nodiscard]] bool busy() const;
    // Stops a running pass and waits for it: the destination stays as it was.
    void cancel();

    // The largest fixed record length the box takes, the largest z/OS logical record.
    static constexpr int MAX_RECORD_LENGTH = 32760;

    QString src_path;
    LabeledCombo* dir_cbx;
    LabeledCombo* cp_cbx;
    QPushButton* btn_guess;
    LabeledCombo* ascii_cbx;
    LabeledCombo* errors_cbx;
    QPushButton* btn_pick;
    QPushButton* btn_conv;
    QCheckBox* chk_show_hex;
    TextArea* preview;
    LabeledCombo* view_cbx;
    QLabel* record_length_lbl;
    QLineEdit* record_length_edit;
    QCheckBox* chk_rdw;

public slots:
    void open_file();
    void convert_file();
    // Ranks the code pages for the preview's bytes and sets the selector on the one taken.
    void guess();
    // Ctrl+S on this tab.
    void save_action();
    // Opens `path` as "Open file…" does once the dialog has given it.
    void open_path(const QString& path);

signals:
    void busy_changed(bool busy);
    // A file was opened as the source.
    void opened(const QString& path);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Params {
        std::string_view ebcdic_codec;
        std::string_view target_encoding;
        std::string_view errors;
        QString direction;
    };

    [[nodiscard]] Params _params() const;
    [[nodiscard]] quorvex::StreamSettings _settings() const;
    [[nodiscard]] PreviewOptions _preview_options() const;
    void _render_preview();
    void _ask_destination(const quorvex::StreamSettings& settings);
    void _start(std::unique_ptr<FileJob> job, const QString& doing,
                std::function<void(const FileJob::Result&)> then);
    void _show_progress();
    void _finish();
    void _set_busy(bool busy);

    FileHead head_;
    std::unique_ptr<FileJob> job_;
    QThread* thread_ = nullptr;
    FileJob::Result result_;
    std::function<void(const FileJob::Result&)> then_;
    QPointer<QProgressDialog> progress_;
    QTimer* progress_timer_;
    QElapsedTimer elapsed_;
    QString doing_;
};
