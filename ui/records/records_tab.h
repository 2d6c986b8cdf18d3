#pragma once

#include "core/records/layout.h"
#include "ui/labeled_combo.h"
#include "ui/records/record_export.h"
#include "ui/records/record_file.h"
#include "ui/records/record_filter.h"
#include "ui/records/record_model.h"
#include "ui/text_area.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QString>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The "Records" workspace: a data file's records as a table of the fields a copybook gives them
// (or as lines of text), the selected record's fields and bytes, a filter on one field's value,
// and the export of all of them or of the matching ones to JSON lines or CSV. The file is mapped,
// so any size shows at once; records of variable length are indexed on a worker thread while the
// first ones are already shown, and a filter runs on another over every record. The table holds
// only the rows in view; a scroll bar of its own beside it spans every record.
class RecordsTab : public QWidget {
    Q_OBJECT

public:
    explicit RecordsTab(QWidget* parent = nullptr);
    ~RecordsTab() override;

    // Whether an index, a filter or an export is running.
    [[nodiscard]] bool busy() const;
    // Whether an export is running: the one piece of work that stopping throws away.
    [[nodiscard]] bool exporting() const noexcept { return export_thread_ != nullptr; }
    // Stops them and waits for them; an export's destination stays as it was.
    void cancel();

    static constexpr int MAX_RECORD_LENGTH = 32760;
    // Bytes of one record that the dump shows.
    static constexpr qsizetype DUMP_LIMIT = qsizetype{64} << 10;

    [[nodiscard]] RecordModel* model() const noexcept { return model_; }
    // The selected field's bytes in the dump: offset and length within the record.
    [[nodiscard]] std::pair<std::size_t, std::size_t> highlighted() const noexcept {
        return highlight_;
    }
    // The index of the record selected, which stays selected while the rows in view move on.
    [[nodiscard]] std::optional<std::uint64_t> selected_record() const noexcept {
        return selected_;
    }

    // The value of `scroll_records` with the first position shown, and back: the same number
    // while every first position fits an int, in proportion beyond. `last` is the greatest first
    // position; scroll_first(scroll_value(p)) is p or close to it, and
    // scroll_value(scroll_first(v)) is v.
    [[nodiscard]] static int scroll_value(std::uint64_t first, std::uint64_t last) noexcept;
    [[nodiscard]] static std::uint64_t scroll_first(int value, std::uint64_t last) noexcept;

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
    QPushButton* btn_guess;
    LabeledCombo* errors_cbx;
    LabeledCombo* framing_cbx;
    QLabel* record_length_lbl;
    QLineEdit* record_length_edit;
    QLabel* filter_lbl;
    QComboBox* combo_filter_field;
    QComboBox* combo_filter_op;
    QLineEdit* edit_filter;
    QPushButton* btn_filter;
    QPushButton* btn_filter_clear;
    QLineEdit* goto_edit;
    LabeledCombo* format_cbx;
    LabeledCombo* trim_cbx;
    QCheckBox* zeros_chk;
    QCheckBox* position_chk;
    QPushButton* btn_export;
    QToolButton* btn_columns;
    QLabel* fit_lbl;
    QTableView* table;
    QScrollBar* scroll_records;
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
    // Guesses the page in the guess dialog from the text fields of the first records read (the
    // file's first bytes without a copybook) and sets the selector on the page taken.
    void guess();
    // Shows only the records whose chosen field has the value typed; waits for the index.
    void apply_filter();
    // Stops the filter and shows every record again.
    void clear_filter();

signals:
    void busy_changed(bool busy);
    // The index has reached the end of the file, or stopped.
    void indexed();
    // The filter has read every record, or stopped.
    void filtered();
    // A data file was opened.
    void data_opened(const QString& path);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // The table's keys that move between records, and its wheel, go to the window of rows.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _reload();
    void _configure_model();
    void _fit_columns();
    void _fit_number_columns();
    void _fill_columns_menu();
    void _start_index(quorvex::records::Framing framing, std::size_t length);
    void _stop_index();
    void _index_finished(const RecordIndexer::Result& result);
    void _fill_filter_fields();
    void _restart_filter();
    void _stop_filter();
    void _filter_finished();
    void _finish_export();
    // Opens the data file again once another program has truncated it under the mapping.
    void _reopen_lost_file();
    void _show_progress();
    void _update_count();
    void _set_busy();
    void _clear_detail();
    // Shows the positions from `first` (or the last full page) and the selection among them.
    void _scroll_to(std::uint64_t first);
    // Scrolls the position into view, in its middle if `center`.
    void _bring_into_view(std::uint64_t position, bool center);
    void _select_position(std::uint64_t position, int column, bool center);
    [[nodiscard]] int _page() const;
    [[nodiscard]] std::uint64_t _last_first() const;
    void _show_record(std::uint64_t record);
    void _select_place(int place);
    void _highlight(std::size_t offset, std::size_t length);
    void _current_changed(const QModelIndex& current, const QModelIndex& previous);
    [[nodiscard]] quorvex::records::Framing _framing() const;
    // Whether fixed records are measured by their DEPENDING ON counts.
    [[nodiscard]] bool _measured() const;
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

    // The filter asked for; it outlives a new page or framing, not a new file or copybook.
    struct Filter {
        QString field;
        RecordFilter::Test test;
        QString value;
    };
    std::optional<Filter> filter_;
    std::unique_ptr<RecordFilter> filter_job_;
    QThread* filter_thread_ = nullptr;
    RecordFilter::Result filter_result_;
    std::uint64_t filter_generation_ = 0;

    std::unique_ptr<RecordExport> export_;
    QThread* export_thread_ = nullptr;
    RecordExport::Result export_result_;

    QTimer* progress_timer_;
    QVBoxLayout* scroll_place_;
    QSplitter* detail_;
    // Whether the divider between the field tree and the dump is where the user put it.
    bool detail_placed_ = false;
    std::optional<std::uint64_t> selected_;
    int selected_column_ = 0;
    std::optional<std::uint64_t> shown_record_; // in the detail
    bool moving_ = false;
    int wheel_rest_ = 0;
    std::string dump_bytes_;
    std::vector<QTreeWidgetItem*> tree_items_; // by place, null for places not in the record
    std::pair<std::size_t, std::size_t> highlight_{0, 0};
    bool syncing_ = false;
};
