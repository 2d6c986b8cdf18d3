#pragma once

#include "core/records/framing.h"
#include "core/records/layout.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvex::records {

// Bytes of a record that hold characters: a PIC X or A item, or an edited one.
struct TextSpan {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

// Where the text of `record` lies in its bytes, in storage order: its DISPLAY alphanumeric,
// alphabetic and edited items, each occurrence of a table that every record holds. Left out are
// numbers (zoned, packed, binary, floating), whose bytes read as any page's letters, a REDEFINES
// and what it holds, which may lay text over numbers, and items that a DEPENDING ON table before
// them moves.
[[nodiscard]] std::vector<TextSpan> text_spans(const Layout& layout, std::uint32_t record);

// Appends the text of one record's bytes to `out`, as text_of_records() does.
void append_record_text(const std::vector<TextSpan>& spans, std::string_view record,
                        std::string& out);

// The text of the records that `reader` gives, until `limit` bytes of it: each record's spans,
// trailing spaces, low-values and high-values cut, one EBCDIC space between them and a line
// feed (0x25) after each record, so that the text's lines are the records. A framing failure
// ends it where it came, unless it came at the first record, then it passes through.
struct RecordText {
    std::string bytes;
    std::uint64_t records = 0; // read
    bool whole = false;        // the reader reached the end of its records
};
[[nodiscard]] RecordText text_of_records(RecordReader& reader, const std::vector<TextSpan>& spans,
                                         std::size_t limit);

} // namespace quorvex::records
