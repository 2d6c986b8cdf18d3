#pragma once

#include "core/records/layout.h"
#include "core/records/values.h"
#include "ui/record_file.h"

#include <QAbstractTableModel>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One occurrence of an item of a record layout: its place in one record follows from the
// layout's offsets, the occurrence and the DEPENDING ON counts that record holds.
struct FieldPlace {
    std::uint32_t item = quorvex::records::no_item;
    std::vector<std::uint32_t> subscripts; // from 0, one per table the item is in or is, outermost
    QString name;                          // dotted, occurrences numbered from 1
    int column = -1;                       // the table's column, -1 for groups and FILLER
};

// Where an occurrence lies in one record; `present` is false past a DEPENDING ON count.
struct FieldSpan {
    bool present = false;
    std::size_t offset = 0;
    std::size_t length = 0;
};

// A decoded value as the table shows it.
struct FieldValue {
    enum class State { value, replaced, invalid, missing, absent } state = State::absent;
    QString text;
    QString tip; // the bytes and what is wrong with them
    bool number = false;
};

// A row per record and a column per elementary item occurrence (or one text column when there is
// no copybook), after the record's number and byte offset.
class RecordModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit RecordModel(QObject* parent = nullptr);
    ~RecordModel() override;

    // `layout` null: each record as one line of text. Throws ConversionError for a page the core
    // lacks and std::invalid_argument for a layout with an item no decoder takes.
    void configure(const RecordFile* file, std::shared_ptr<const quorvex::records::Layout> layout,
                   std::uint32_t record, std::string_view page, quorvex::records::CharMode mode);
    // No file, no rows.
    void clear();
    // The rows the file has now; called as its index grows.
    void refresh_rows();

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                      int role) const override;

    static constexpr int FIRST_FIELD = 2;

    [[nodiscard]] const quorvex::records::Layout* layout() const noexcept { return layout_.get(); }
    [[nodiscard]] std::uint32_t record_item() const noexcept;
    // Every occurrence of every item of the record in storage order, groups included.
    [[nodiscard]] const std::vector<FieldPlace>& places() const noexcept { return places_; }
    [[nodiscard]] const FieldPlace* column_place(int column) const;
    [[nodiscard]] std::string_view record(int row, std::string& scratch) const;
    [[nodiscard]] FieldSpan span(const FieldPlace& place, std::string_view record) const;
    [[nodiscard]] FieldValue value(const FieldPlace& place, std::string_view record) const;
    [[nodiscard]] QString text_line(std::string_view record) const;
    [[nodiscard]] const quorvex::records::TextTable* text_table() const noexcept {
        return text_.get();
    }

private:
    void _add_places(std::uint32_t item, std::vector<std::uint32_t>& subscripts,
                     const QString& prefix);
    [[nodiscard]] std::size_t _count(std::uint32_t table, std::string_view record) const;

    const RecordFile* file_ = nullptr;
    std::shared_ptr<const quorvex::records::Layout> layout_;
    std::uint32_t record_ = 0;
    std::unique_ptr<quorvex::records::TextTable> text_;
    std::vector<std::unique_ptr<quorvex::records::FieldDecoder>> decoders_; // by item
    std::vector<FieldPlace> places_;
    std::vector<std::size_t> columns_; // index into places_
    int rows_ = 0;
};

// "DISPLAY", "COMP-3" and so on.
[[nodiscard]] QString usage_name(quorvex::records::Usage usage);
