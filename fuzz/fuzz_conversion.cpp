// The conversions against their steps: each is a decode and an encode of the character-set layer,
// whose failures come out under the step's prefix, and the byte-only variants agree with them.
//
// Input: operation, page (the 28 and one not supplied), target or source (the 3 and one not
// supplied), mode; then the data: EBCDIC bytes, text in the form of to_text, or source bytes.
// Operation 3 takes IBM 037 and IBM 500 through text and back with latin-1 and utf-8. Every run
// also looks the data up as a label in the three tables.

#include "core/charset.h"
#include "fuzz/fuzz_support.h"

#include <initializer_list>
#include <span>

using namespace quorvex;
using namespace quorvex::fuzz;

namespace {

// The result of a decode step then an encode step, or the first failure under its prefix.
Outcome<Conversion> two_steps(const Outcome<Text>& decoded, std::string_view decode_prefix,
                              std::string_view codec, std::string_view mode,
                              std::string_view encode_prefix) {
    if (!decoded.value)
        return {std::nullopt, std::string(decode_prefix) + decoded.error};
    const Outcome<Bytes> encoded = outcome([&] { return encode(*decoded.value, codec, mode); });
    if (!encoded.value)
        return {std::nullopt, std::string(encode_prefix) + encoded.error};
    return {Conversion{*decoded.value, *encoded.value}, {}};
}

void expect_same(const Outcome<Conversion>& got, const Outcome<Conversion>& expected,
                 std::string_view what) {
    expect_eq(got.value.has_value(), expected.value.has_value(), what);
    if (got.value) {
        expect_eq(got.value->text, expected.value->text, what);
        expect_eq(got.value->bytes, expected.value->bytes, what);
    } else {
        expect_eq(Outcome<Bytes>{std::nullopt, got.error},
                  Outcome<Bytes>{std::nullopt, expected.error}, what);
    }
}

// "replace" and "ignore" never raise while the codecs are supplied.
void expect_no_raise(const Outcome<Conversion>& got, std::string_view mode,
                     std::initializer_list<std::string_view> codecs) {
    if (mode == "strict")
        return;
    for (const std::string_view codec : codecs)
        if (codec == MISSING_CODEC)
            return;
    if (!got.value)
        fail("a conversion raised under \"replace\" or \"ignore\"", got.error);
}

// The bytes part of a conversion, to hold beside the byte-only variants.
Outcome<Bytes> bytes_of(const Outcome<Conversion>& c) {
    return c.value ? Outcome<Bytes>{c.value->bytes, {}} : Outcome<Bytes>{std::nullopt, c.error};
}

void check_ebcdic_to_text(std::string_view bytes, std::string_view page, std::string_view target,
                          std::string_view mode) {
    const Outcome<Conversion> got =
        outcome([&] { return ebcdic_to_text(bytes, page, target, mode); });
    expect_no_raise(got, mode, {page, target});
    expect_same(got,
                two_steps(outcome([&] { return decode(bytes, page, mode); }),
                          "EBCDIC decode failed: ", target, mode, "Target encode failed: "),
                "ebcdic_to_text against decode and encode");
    expect_eq(outcome([&] { return ebcdic_to_target_bytes(bytes, page, target, mode); }),
              bytes_of(got), "ebcdic_to_target_bytes against ebcdic_to_text");
}

void check_text_to_ebcdic(std::u32string_view text, std::string_view page, std::string_view source,
                          std::string_view mode) {
    const Outcome<Conversion> got =
        outcome([&] { return text_to_ebcdic(text, page, source, mode); });
    expect_no_raise(got, mode, {page});
    expect_same(got,
                two_steps(Outcome<Text>{Text(text), {}}, {}, page, mode, "EBCDIC encode failed: "),
                "text_to_ebcdic of text against encode");
}

void check_bytes_to_ebcdic(std::string_view bytes, std::string_view page, std::string_view source,
                           std::string_view mode) {
    const Outcome<Conversion> got =
        outcome([&] { return text_to_ebcdic(bytes, page, source, mode); });
    expect_no_raise(got, mode, {page, source});
    expect_same(got,
                two_steps(outcome([&] { return decode(bytes, source, mode); }),
                          "Source decode failed: ", page, mode, "EBCDIC encode failed: "),
                "text_to_ebcdic of bytes against decode and encode");
    expect_eq(outcome([&] { return source_to_ebcdic_bytes(bytes, page, source, mode); }),
              bytes_of(got), "source_to_ebcdic_bytes against text_to_ebcdic");
}

// IBM 037 and 500 decode every byte to its own character of ISO-8859-1, so the trip through the
// text, or through latin-1 or utf-8 bytes, gives back the start bytes under every mode.
void check_round_trip(std::string_view bytes, std::string_view mode) {
    for (const std::string_view page : {"cp037", "cp500"}) {
        for (const std::string_view target : {"latin-1", "utf-8"}) {
            const Outcome<Conversion> there =
                outcome([&] { return ebcdic_to_text(bytes, page, target, mode); });
            expect(there.value.has_value(), "IBM 037 and 500 bytes reach latin-1 and utf-8");
            expect_eq(there.value->text.size(), bytes.size(), "one character per byte");
            const Outcome<Bytes> from_text = outcome(
                [&] { return text_to_ebcdic(there.value->text, page, target, mode).bytes; });
            expect_eq(from_text, Outcome<Bytes>{Bytes(bytes), {}}, "EBCDIC -> text -> EBCDIC");
            const Outcome<Bytes> from_bytes = outcome(
                [&] { return source_to_ebcdic_bytes(there.value->bytes, page, target, mode); });
            expect_eq(from_bytes, Outcome<Bytes>{Bytes(bytes), {}},
                      "EBCDIC -> target bytes -> EBCDIC");
        }
    }
}

// A label gives the name of its row, by exact match, and anything else gives nothing.
void check_labels(std::string_view label) {
    for (const std::span<const Choice> table :
         {std::span<const Choice>(EBCDIC_CODEPAGES), std::span<const Choice>(ASCII_TARGETS),
          std::span<const Choice>(ERROR_MODES)}) {
        std::optional<std::string_view> expected;
        for (const Choice& row : table)
            if (row.label == label)
                expected = row.name;
        const std::optional<std::string_view> got = name_for_label(table, label);
        expect(got == expected, "name_for_label");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    const int operation = in.byte() % 4;
    const std::string_view page = in.pick(PAGES);
    const std::string_view other = in.pick(TARGETS);
    const std::string_view mode = in.pick(MODES);
    const std::string_view rest = in.rest();
    check_labels(rest);

    switch (operation) {
    case 0:
        check_ebcdic_to_text(rest, page, other, mode);
        break;
    case 1:
        check_text_to_ebcdic(to_text(rest), page, other, mode);
        break;
    case 2:
        check_bytes_to_ebcdic(rest, page, other, mode);
        break;
    default:
        check_round_trip(rest, mode);
        break;
    }
    return 0;
}
