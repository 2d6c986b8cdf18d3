#pragma once

#include <cstdint>
#include <string>

namespace quorvex::records {

// How an elementary item is stored, by IBM Enterprise COBOL's USAGE clause.
enum class Usage : std::uint8_t {
    display,       // characters, zoned decimal, numeric-edited
    binary,        // COMP, COMP-4, BINARY: big-endian, values limited to the picture's digits
    native_binary, // COMP-5: big-endian, the whole range of its size
    packed,        // COMP-3, PACKED-DECIMAL
    float_single,  // COMP-1
    float_double,  // COMP-2
};

// What the picture makes of the item.
enum class Category : std::uint8_t {
    alphanumeric,
    alphabetic,
    numeric,
    numeric_edited,
    alphanumeric_edited,
    dbcs,     // PIC G, or N with USAGE DISPLAY-1: pairs of a mixed page without shifts
    national, // PIC N with USAGE NATIONAL: UTF-16 big-endian
};

// Where a DISPLAY number keeps its sign.
enum class SignForm : std::uint8_t {
    none,               // unsigned
    trailing_overpunch, // the default for S: the zone of the last byte
    leading_overpunch,
    trailing_separate, // SIGN TRAILING SEPARATE CHARACTER
    leading_separate,
};

enum class FloatFormat : std::uint8_t {
    ibm_hex, // System/360 hexadecimal floating point, the mainframe's default
    ieee,    // IEEE 754 binary, for FLOAT-SHORT/LONG or data written with ARITH(FLOAT)
};

// Everything needed to read one elementary item's bytes, without its place in the record.
struct FieldFormat {
    Usage usage = Usage::display;
    Category category = Category::alphanumeric;
    std::uint32_t length = 0; // bytes of storage
    std::uint8_t digits = 0;  // numeric digit positions (9 and P), 0 for non-numeric items
    std::uint8_t scaling = 0; // of those, the P positions, which take no storage
    std::int16_t scale = 0;   // decimal places: V99 gives 2, PP (P on the right) gives -2
    bool is_signed = false;   // S in the picture
    SignForm sign = SignForm::none;
    FloatFormat float_format = FloatFormat::ibm_hex;
    bool blank_when_zero = false; // DISPLAY numbers: all spaces is IBM's zero
    std::string picture;          // edited items only: repetitions expanded, upper case
};

} // namespace quorvex::records
