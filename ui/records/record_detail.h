#pragma once

#include "ui/records/record_model.h"
#include "ui/text_area.h"

#include <QSplitter>
#include <QTreeWidget>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One record in detail: the tree of its fields with their places and values beside a dump of its
// bytes, in which the field chosen is highlighted.
class RecordDetail : public QSplitter {
    Q_OBJECT

public:
    explicit RecordDetail(const RecordModel* model, QWidget* parent = nullptr);

    // Bytes of one record that the dump shows.
    static constexpr qsizetype DUMP_LIMIT = qsizetype{64} << 10;

    // Shows the record with that index, whose bytes are `bytes`, as the model decodes it.
    void show_record(std::uint64_t record, std::string_view bytes);
    void clear();
    // Whether the divider between the tree and the dump is where the user put it: until then the
    // tree widens to show a record's values whole.
    void set_placed(bool placed) noexcept { placed_ = placed; }
    // The record shown, if any.
    [[nodiscard]] std::optional<std::uint64_t> shown() const noexcept { return shown_; }

    // Makes the field at that place current in the tree without a `place_chosen`, and highlights
    // its bytes; false when the record shown has no such field.
    bool show_place(int place);
    // The chosen field's bytes in the dump: offset and length within the record.
    [[nodiscard]] std::pair<std::size_t, std::size_t> highlighted() const noexcept {
        return highlight_;
    }

    QTreeWidget* fields;
    TextArea* dump;

signals:
    // A field of the record shown was chosen in the tree, and its bytes highlighted.
    void place_chosen(int place);

private:
    bool _highlight_place(int place);
    void _highlight(std::size_t offset, std::size_t length);

    const RecordModel* model_;
    std::optional<std::uint64_t> shown_;
    std::string dump_bytes_;
    std::vector<QTreeWidgetItem*> tree_items_; // by place, null for places not in the record
    std::pair<std::size_t, std::size_t> highlight_{0, 0};
    bool syncing_ = false;
    bool placed_ = false;
};
