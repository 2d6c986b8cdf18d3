#pragma once

#include "core/records/field.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::records {

// An index into Layout::items that points nowhere.
inline constexpr std::uint32_t no_item = 0xFFFFFFFF;

// One data description entry of levels 01-49 or 77, in the order the copybook declares them,
// which is also storage order: a group's members follow it, and items[i].end closes its subtree.
// A record whose first entry is not a 01 gets an implicit group of level 0 with no name.
struct Item {
    std::string name; // upper case; empty for FILLER and unnamed entries
    std::uint8_t level = 0;
    bool is_group = false;
    std::uint32_t parent = no_item;
    std::uint32_t end = 0; // one past the last member of the subtree

    // Bytes from the start of the record to the first occurrence, with every table before it or
    // around it at its first occurrence and every DEPENDING ON table at its maximum.
    std::uint32_t offset = 0;
    // Bytes of one occurrence, slack bytes of SYNCHRONIZED members included.
    std::uint32_t length = 0;

    // OCCURS: occurrences from occurs_min to occurs_max, occurs_max for a fixed table; the
    // distance from one occurrence to the next is `length`.
    bool is_table = false;
    std::uint32_t occurs_min = 1;
    std::uint32_t occurs_max = 1;
    std::uint32_t depending_on = no_item; // the count item of OCCURS ... DEPENDING ON
    // The nearest table among the item itself and its groups, no_item outside every table.
    std::uint32_t table = no_item;

    // A DEPENDING ON table that ends before this item and is not one of its groups moves it: its
    // real offset is `offset` less (occurs_max - count) * length of each such table.
    bool variable_offset = false;
    // A DEPENDING ON table is among its members, so its real length can be less than `length`.
    bool variable_length = false;

    std::uint32_t redefines = no_item; // the item whose storage this one shares

    // Elementary items: how the bytes are stored. Groups: alphanumeric DISPLAY of `length` bytes,
    // with the usage their members inherit.
    FieldFormat format;
    std::string picture; // as written, upper case; empty for groups and pictureless items

    bool synchronized = false;
    bool justified = false;
    bool blank_when_zero = false;

    // Where the entry's level number stands.
    std::uint32_t file = 0; // index into Layout::files
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

// A literal of a VALUE clause, as the copybook gives it.
struct Literal {
    enum class Kind : std::uint8_t {
        numeric,      // text as written: "-12.50", "1.5E3"
        alphanumeric, // text: the characters between the quotes, doubled quotes made single
        hex,          // text: the bytes of X"..."
        figurative,   // text: ZERO, SPACE, HIGH-VALUE, LOW-VALUE, QUOTE or NULL
    };
    Kind kind = Kind::numeric;
    bool all = false; // ALL literal
    std::string text;
};

// A value or a range of a level-88 condition name.
struct ConditionValue {
    Literal from;
    Literal through; // from again when it is a single value
};

// A level-88 condition name: metadata of its item, no storage of its own.
struct Condition {
    std::string name;
    std::uint32_t item = no_item;
    std::vector<ConditionValue> values;
};

// A level-66 RENAMES entry: another name for a run of storage of its record.
struct Renames {
    std::string name;
    std::uint32_t record = 0; // index into Layout::records
    std::uint32_t from = no_item;
    std::uint32_t through = no_item; // from again without THRU
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

// One 01 (or 77) entry with its subtree: the copybook's alternative layouts of a record. The
// implicit group of a copybook without an 01 gives a record with no name.
struct Record {
    std::string name;
    std::uint32_t item = 0;       // the record's own entry; its members are (item, items[item].end)
    std::uint32_t min_length = 0; // every DEPENDING ON table at its minimum
    std::uint32_t max_length = 0;
};

struct Layout {
    std::vector<std::string> files; // the copybook first, then each COPY member as it was read
    std::vector<Item> items;
    std::vector<Record> records;
    std::vector<Condition> conditions; // in the order of their items
    std::vector<Renames> renames;
};

// The names of the item's groups and its own, joined by dots; FILLER for unnamed entries.
[[nodiscard]] std::string item_path(const Layout& layout, std::uint32_t item);

// The record of that name (case-insensitive), or nullptr.
[[nodiscard]] const Record* find_record(const Layout& layout, std::string_view name);

// The layout as a tab-separated table for reading by eye: a header line, then one line per item
// with level, name, start counted from 1, length, usage and picture.
[[nodiscard]] std::string layout_table(const Layout& layout);

} // namespace quorvex::records
