// The record decoder and the framing on any bytes: no crash, no read outside the record, memory
// bounded; an invalid value appends nothing and has a reason, a valid number is a JSON number;
// the records and the failure do not depend on how the input is cut into pieces.
//
// Input: framing, fixed length, a 32-bit seed for the piece sizes, then four field formats
// (usage, category, length, digits, scale, sign and float form: seven bytes each); the rest is
// the data, read as records and each record's first bytes through the four fields.

#include "core/records/framing.h"
#include "core/records/values.h"
#include "fuzz/fuzz_support.h"

#include <algorithm>
#include <cstring>

using namespace quorvex;
using namespace quorvex::records;
using namespace quorvex::fuzz;

namespace {

struct Piece {
    std::uint32_t state;
    std::size_t next(std::size_t room) {
        state = state * 1103515245 + 12345;
        const std::size_t n = (state >> 16) % 3 == 0 ? 1 + (state >> 8) % 7 : room;
        return std::min(n, room);
    }
};

// Every record as its bytes and offset, then the message that ended the file, if one did.
std::string frame(std::string_view data, Framing framing, std::size_t length, std::uint32_t seed,
                  bool pieces) {
    std::size_t at = 0;
    Piece piece{seed};
    RecordReader reader(
        [&](char* out, std::size_t room) {
            const std::size_t n = std::min(pieces ? piece.next(room) : room, data.size() - at);
            std::memcpy(out, data.data() + at, n);
            at += n;
            return n;
        },
        framing, length);
    std::string got;
    try {
        RawRecord r;
        std::uint64_t total = 0;
        while (reader.next(r)) {
            total += r.bytes.size();
            expect(total <= data.size(), "records hold more bytes than the input");
            expect(r.offset < data.size() || r.bytes.empty(), "a record starts past the input");
            expect(reader.offset_of(0) == r.offset, "offset_of(0) is not the record's offset");
            got += std::to_string(r.offset) + ":" + std::string(r.bytes) + "|";
        }
    } catch (const FramingError& e) {
        got += std::string("! ") + e.what();
    }
    return got;
}

bool json_number(std::string_view t) {
    std::size_t i = t.starts_with('-');
    const std::size_t digits = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9')
        ++i;
    if (i == digits || (t[digits] == '0' && i > digits + 1))
        return false;
    if (i < t.size() && t[i] == '.') {
        const std::size_t f = ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9')
            ++i;
        if (i == f)
            return false;
    }
    if (i < t.size() && t[i] == 'e') {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            ++i;
        const std::size_t e = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9')
            ++i;
        if (i == e)
            return false;
    }
    return i == t.size();
}

void decode_fields(Input& in, std::string_view data) {
    static const TextTable table("cp037", "utf-8", CharMode::strict, Escape::json);
    static constexpr std::array<Usage, 6> USAGES{Usage::display,       Usage::binary,
                                                 Usage::native_binary, Usage::packed,
                                                 Usage::float_single,  Usage::float_double};
    static constexpr std::array<Category, 3> CATEGORIES{Category::alphanumeric, Category::numeric,
                                                        Category::numeric_edited};
    static constexpr std::array<SignForm, 5> SIGNS{
        SignForm::none, SignForm::trailing_overpunch, SignForm::leading_overpunch,
        SignForm::trailing_separate, SignForm::leading_separate};
    static constexpr std::array<std::string_view, 6> PICTURES{
        "ZZ9.99-", "$$$,$$9.99CR", "+9999", "***9.99", "----9.9", "99/99/99"};
    for (int k = 0; k < 4; ++k) {
        FieldFormat f;
        f.usage = in.pick(USAGES);
        f.category = in.pick(CATEGORIES);
        f.length = in.byte() % 40;
        f.digits = in.byte() % 40;
        f.scale = static_cast<std::int16_t>(static_cast<std::int8_t>(in.byte()) % 40);
        f.sign = in.pick(SIGNS);
        const std::uint8_t flags = in.byte();
        f.is_signed = flags & 1;
        f.float_format = flags & 2 ? FloatFormat::ieee : FloatFormat::ibm_hex;
        if (f.category == Category::numeric_edited) {
            f.picture = PICTURES[(flags >> 2) % PICTURES.size()];
            f.length = static_cast<std::uint32_t>(f.picture.size());
        }
        std::optional<FieldDecoder> d;
        try {
            d.emplace(f, table, Trim::right);
        } catch (const std::invalid_argument&) {
            continue;
        }
        if (data.size() < d->length())
            continue;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
        Buffer out;
        out.append("<");
        const records::Outcome o = d->decode(bytes, out);
        if (o == records::Outcome::invalid) {
            expect(out.view() == "<", "an invalid value appended text");
            expect(d->reason(bytes) != Invalid::none, "an invalid value has no reason");
        } else if (d->is_number()) {
            expect(json_number(out.view().substr(1)), "a number is no JSON number");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    static constexpr std::array<Framing, 5> FRAMINGS{Framing::fixed, Framing::rdw, Framing::rdw_le,
                                                     Framing::bdw, Framing::vbs};
    const Framing framing = in.pick(FRAMINGS);
    const std::size_t length = 1 + in.byte() % 64;
    const std::uint32_t seed = in.word();
    Input fields = in;
    for (int i = 0; i < 4 * 7; ++i)
        (void)in.byte();
    const std::string_view rest = in.rest();
    decode_fields(fields, rest);
    const std::string whole = frame(rest, framing, length, seed, false);
    const std::string cut = frame(rest, framing, length, seed, true);
    if (whole != cut)
        fail("the records depend on the pieces", "whole: " + whole + "\n  cut: " + cut);
    return 0;
}
