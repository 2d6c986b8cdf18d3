#pragma once

#include "core/records/layout.h"
#include "ui/labeled_combo.h"
#include "ui/record_export.h"
#include "ui/record_file.h"
#include "ui/record_model.h"
#include "ui/text_area.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The "Records" workspace: a data file's records as a table of the fields a copybook gives them
// (or as lines of text), the selected record's fields and bytes, and the export of all of them to
// JSON lines or CSV. The file is mapped, so any size shows at once; records of variable length
// are indexed on a worker thread while the first ones are already shown.
class RecordsTab : public QWidget {
    Q_OBJECT

public:
    explicit RecordsTab(QWidget* parent = nullptr);
    ~RecordsTab() override;

    // Whether an index or an export is running.
    [[nodiscard]] bool busy() const;
    // Stops both and waits for them; an export's destination stays as it was.
    void cancel();

    static constexpr int MAX_RECORD_LENGTH = 32760;
    // Bytes of one record that the dump shows.
    static constexpr qsizetype DUMP_LIMIT = qsizetype{64} << 10;

    [[nodiscard]] RecordModel* model() const noexcept { return model_; }
    // The selected field's bytes in the dump: offset and length within the record.
    [[nodiscard]] std::pair<std::size_t, std::size_t> highlighted() const noexcept {
        return highlight_;
    }

    // Called on the indexing thread after each batch is handed to the table, before the walk
    // goes on: a caller can hold the indexing at a known point.
    std::function<void()> after_index_batch;

    QString data_path;
    QString copybook_path;
    QPushButton* btn_open_data;
    QLabel* data_lbl;
    QPushButton* btn_open_copybook;
    QPushButton* btn_no_copybook;
    QLabel* copybook_lbl;
    QComboBox* record_cbx;
    LabeledCombo* cp_cbx;
    LabeledCombo* errors_cbx;
    LabeledCombo* framing_cbx;
    QLabel* record_length_lbl;
    QLineEdit* record_length_edit;
    QLineEdit* goto_edit;
    LabeledCombo* format_cbx;
    QPushButton* btn_export;
    QToolButton* btn_columns;
    QLabel* fit_lbl;
    QTableView* table;
    QTreeWidget* fields;
    TextArea* dump;
    QLabel* count_lbl;
    QProgressBar* progress_bar;
    QPushButton* btn_cancel;

public slots:
    void open_data();
    void open_copybook();
    void open_data_path(const QString& path);
    // Reads the copybook; a failure says where in a box and keeps the earlier one.
    void open_copybook_path(const QString& path);
    void clear_copybook();
    void export_records();
    void go_to_record();

signals:
    void busy_changed(bool busy);
    // The index has reached the end of the file, or stopped.
    void indexed();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void _reload();
    void _configure_model();
    void _fill_columns_menu();
    void _start_index(quorvex::records::Framing framing, std::size_t length);
    void _stop_index();
    void _index_finished(const RecordIndexer::Result& result);
    void _finish_export();
    void _show_progress();
    void _update_count();
    void _set_busy();
    void _show_record(int row);
    void _select_place(int place);
    void _highlight(std::size_t offset, std::size_t length);
    void _current_changed(const QModelIndex& current, const QModelIndex& previous);
    [[nodiscard]] quorvex::records::Framing _framing() const;
    [[nodiscard]] std::size_t _length() const;
    [[nodiscard]] std::uint32_t _record() const;

    RecordFile file_;
    RecordModel* model_;
    std::shared_ptr<const quorvex::records::Layout> layout_;
    QStringList fit_;

    std::unique_ptr<RecordIndexer> indexer_;
    QThread* index_thread_ = nullptr;
    RecordIndexer::Result index_result_;
    std::uint64_t generation_ = 0;

    std::unique_ptr<RecordExport> export_;
    QThread* export_thread_ = nullptr;
    RecordExport::Result export_result_;

    QTimer* progress_timer_;
    int shown_row_ = -1;
    std::string dump_bytes_;
    std::vector<QTreeWidgetItem*> tree_items_; // by place, null for places not in the record
    std::pair<std::size_t, std::size_t> highlight_{0, 0};
    bool syncing_ = false;
};
