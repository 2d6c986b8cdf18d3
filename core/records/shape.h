#pragma once

#include "core/records/buffer.h"
#include "core/records/layout.h"
#include "core/records/values.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::records {

// A value that is no value of its field, under "strict", or a DEPENDING ON count out of its
// range; what() names the record, the field, its offset in the file and its bytes.
class ValueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One record's DEPENDING ON count, as read from its bytes.
struct Count {
    enum class State : std::uint8_t {
        valid,
        outside, // a number out of the table's range, or no whole number: the table has no shape
        missing, // the record ends before the count
    };
    State state = State::valid;
    bool decoded = false;    // the count's field holds a value of its format
    std::uint32_t value = 0; // valid counts only

    friend bool operator==(const Count&, const Count&) = default;
};

// Where one occurrence of an item lies in one record.
struct Location {
    enum class Where : std::uint8_t {
        placed,
        past_count, // an occurrence past its table's DEPENDING ON count: not in the record
        unknown,    // placed by a count out of its range, so nowhere IBM defines
        cut_off,    // placed by a count the record is too short to hold
    };
    Where where = Where::placed;
    std::size_t offset = 0;
    std::size_t length = 0;
    // Groups that hold a table of a count out of range: their length is not known, `length` is
    // their longest.
    bool length_known = true;
};

// What the counts of the record last evaluated make of its items. Kept by each caller (a writer,
// a thread, a view) between records, so that records with the same counts are placed once.
class Shape {
public:
    [[nodiscard]] const std::vector<Count>& counts() const noexcept { return counts_; }
    // The record's length, as its counts make it; nothing for a count out of range or missing.
    [[nodiscard]] bool has_length() const noexcept { return length_ != UNKNOWN; }
    [[nodiscard]] std::size_t length() const noexcept { return length_; }
    // Whether every count is valid.
    [[nodiscard]] bool whole() const noexcept { return !broken_; }
    // Whether the record ends before one of its counts: what has no place is past its end.
    [[nodiscard]] bool cut_off() const noexcept { return cut_off_; }
    // Whether the counts changed at the last evaluation.
    [[nodiscard]] bool changed() const noexcept { return changed_; }

    // Forgets the record held, for another layout.
    void reset() noexcept { ready_ = false; }

    static constexpr std::uint32_t UNKNOWN = 0xFFFFFFFF;

private:
    friend class RecordShape;
    std::vector<Count> counts_;
    std::vector<Count> placed_;         // the counts `offset_` and `stride_` were made for
    std::vector<Count> measured_;       // measure()'s, a count the bytes end before at its longest
    std::vector<std::uint32_t> offset_; // per item of the record: its first occurrence, real
    std::vector<std::uint32_t> stride_; // per item: one occurrence's real length
    std::size_t length_ = UNKNOWN;
    bool broken_ = false;
    bool cut_off_ = false;
    bool changed_ = true;
    bool ready_ = false;
    Buffer scratch_;
};

// The shape of one record layout under DEPENDING ON: which counts it has, and where each item of
// a record lies given the counts that record holds. IBM places what follows a variable table by
// the count's actual value, and an occurrence of a table that holds one is as long as that value
// makes it; a count outside its range defines no place, so what depends on it has none. The one
// rule for the writer, the reader's measuring, the Records tab, its filter and its index.
class RecordShape {
public:
    // A DEPENDING ON table of the record and the item that holds its count, at a fixed place
    // before the first such table.
    struct Table {
        std::uint32_t item = no_item;
        std::uint32_t counter = no_item;
        std::uint32_t counter_offset = 0;
        std::uint32_t counter_length = 0;
        std::uint32_t min = 0, max = 0;
    };

    // `record` indexes layout.records, which must outlive this. Throws std::invalid_argument
    // for a count no decoder takes.
    RecordShape(const Layout& layout, std::uint32_t record);
    ~RecordShape();
    RecordShape(const RecordShape&) = delete;
    RecordShape& operator=(const RecordShape&) = delete;

    [[nodiscard]] const Layout& layout() const noexcept { return *layout_; }
    [[nodiscard]] std::uint32_t record() const noexcept { return record_; }
    [[nodiscard]] const std::vector<Table>& tables() const noexcept { return tables_; }
    [[nodiscard]] bool varies() const noexcept { return !tables_.empty(); }
    [[nodiscard]] std::size_t max_length() const noexcept { return max_length_; }
    [[nodiscard]] std::size_t min_length() const noexcept { return min_length_; }
    // Whether the place or the length of `item` can change with the counts.
    [[nodiscard]] bool moves(std::uint32_t item) const noexcept;

    // Reads the record's counts into `shape` and places its items by them, again only when they
    // changed since the record `shape` last held.
    void evaluate(std::string_view record, Shape& shape) const;
    // The two halves of evaluate(), for a caller that keeps what it made of earlier counts:
    // reads the counts alone, then places the items by them unless they already are.
    void read(std::string_view record, Shape& shape) const;
    void place(Shape& shape) const;

    // Of the record `shape` was last evaluated for: where the item's first occurrence lies (every
    // table around it at its first), and how long one occurrence is; Shape::UNKNOWN for none.
    [[nodiscard]] std::uint32_t first_offset(const Shape& shape,
                                             std::uint32_t item) const noexcept {
        return shape.offset_[item - first_];
    }
    [[nodiscard]] std::uint32_t occurrence_length(const Shape& shape,
                                                  std::uint32_t item) const noexcept {
        return shape.stride_[item - first_];
    }

    // Where an occurrence lies in the record `shape` was last evaluated for; `subscripts` count
    // from 0, one per table the item is or lies in, outermost first (missing ones are 0).
    [[nodiscard]] Location locate(const Shape& shape, std::uint32_t item,
                                  const std::vector<std::uint32_t>& subscripts) const noexcept;

    // What is wrong with the count of tables()[table] in `record`: "the count of R.T is 9,
    // outside 1 to 3".
    [[nodiscard]] std::string describe_count(std::size_t table, std::string_view record) const;
    // The same for the first count of the last record evaluated that is out of range; empty
    // when there is none.
    [[nodiscard]] std::string describe_counts(const Shape& shape, std::string_view record) const;

    // The length of a fixed record that DEPENDING ON varies, from its first bytes: a count the
    // bytes end before counts as its table's longest, so that the framing reports the bytes
    // missing. Throws ValueError for a count out of range, naming the count's field, its place
    // in the record and its bytes.
    [[nodiscard]] std::size_t measure(std::string_view head, Shape& shape) const;
    // The same for the record numbered `number` (from 1) at `offset` in its file, which its
    // failure names first.
    [[nodiscard]] std::size_t measure(std::string_view head, Shape& shape, std::uint64_t number,
                                      std::uint64_t offset) const;

private:
    void read_counts(std::string_view record, Shape& shape) const;
    void place_by(const std::vector<Count>& counts, Shape& shape) const;
    void place_item(std::uint32_t item, std::uint32_t at, const std::vector<Count>& counts,
                    Shape& shape) const;
    void place_flat(const std::vector<Count>& counts, Shape& shape) const;
    [[noreturn]] void fail_count(std::size_t table, std::string_view head) const;

    const Layout* layout_;
    std::uint32_t record_;
    std::uint32_t first_ = 0, end_ = 0; // the record's items
    std::size_t min_length_ = 0, max_length_ = 0;
    std::vector<Table> tables_;
    std::vector<std::uint32_t> table_of_; // per item of the record: its index in tables_, or none
    // No variable table lies in another table: what follows each is moved by a sum, which is
    // worked out in one pass over the items rather than by the recursive placing.
    bool flat_ = true;
    std::unique_ptr<TextTable> text_;
    std::vector<FieldDecoder> decoders_; // per table: its count's
};

} // namespace quorvex::records
