/*
 * Turns copybook text into tokens, with COPY members read in place and REPLACING applied to them.
 * join flattens a source's lines into one string plus segments that lead an offset back to its
 * line and column, and the source goes on stack_. scan_raw cuts tokens from the top source and
 * drops one that has run out, so reading goes on in the source that included it. raw hands out
 * pending_, the tokens put back or brought in by a replacement, before it scans more. scan adds
 * COPY and REPLACING on top of raw, and peek and next serve its result.
 */
#include "core/records/detail/copybook_lexer.h"

#include "core/detail/utf8.h"

#include <algorithm>

namespace quorvex::records::detail {

namespace {

// Compared with stack_, which holds the copybook itself too: with 33 sources open the next COPY
// fails, so members nest 32 deep at most.
constexpr std::size_t max_copy_depth = 32;
// Counted from 0, so index 72 is column 73, the first one outside the text.
constexpr std::size_t text_area_end = 72; // columns 73-80 are left to the editor

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r' || c == '\n';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A colon belongs to words so that a tag such as :PREFIX: reads as one until REPLACING takes it.
bool is_word_char(char c) {
    return is_letter(c) || is_digit(c) || c == '-' || c == '_' || c == ':';
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string to_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = upper(c);
    return out;
}

std::string describe_char(char c) {
    // Bytes from 0x80 up fail this test whether char is signed (they are negative) or not (they
    // are above 0x7F), so they are shown in hex, as the space is.
    if (c > ' ' && c < 0x7F)
        return std::string("'") + c + "'";
    static constexpr char digits[] = "0123456789ABCDEF";
    const auto b = static_cast<unsigned char>(c);
    return std::string("the byte 0x") + digits[b >> 4] + digits[b & 15];
}

int hex_digit(char c) {
    if (is_digit(c))
        return c - '0';
    c = upper(c);
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The line that starts at `p`, without its LF or CR LF; `p` moves to the next one.
std::string_view next_line(std::string_view text, std::size_t& p) {
    std::size_t eol = text.find('\n', p);
    if (eol == std::string_view::npos)
        eol = text.size();
    std::string_view line = text.substr(p, eol - p);
    // One past the end when no LF was left, so callers loop while p < text.size(). A text that
    // ends in LF gives no empty last line.
    p = eol + 1;
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

bool is_continuation_byte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Whether the text is UTF-8 with characters beyond ASCII. Editors count a line's columns in
// characters, which there can take several bytes; in any other copybook (Latin-1, say) a column
// is a byte.
bool is_multibyte_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto* const end = p + text.size();
    bool multibyte = false;
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const quorvex::detail::Utf8Step step = quorvex::detail::utf8_step(p, end);
        // One malformed sequence makes the whole copybook count in bytes, even if characters
        // before it decoded well.
        if (step.status != quorvex::detail::Utf8Status::ok)
            return false;
        multibyte = true;
        p += step.length;
    }
    return multibyte;
}

// Tabs to the next multiple of 8 columns, as editors show them.
std::string expand_tabs(std::string_view line, bool utf8) {
    std::string out;
    out.reserve(line.size());
    std::size_t column = 0;
    for (const char c : line) {
        if (c == '\t') {
            // Adds at least one space: from column 3 a tab adds 5 to reach 8, and from column 8 it
            // adds 8.
            do
                out += ' ';
            while (++column % 8 != 0);
        } else {
            out += c;
            column += !(utf8 && is_continuation_byte(c));
        }
    }
    return out;
}

// The columns of a line: in a UTF-8 copybook, where each character starts; otherwise each byte
// is a column.
class Columns {
public:
    Columns(std::string_view line, bool utf8)
        : size_(line.size()) {
        // starts_ stays empty for a line of ASCII alone even in a UTF-8 copybook, and the methods
        // below then take a column for a byte.
        if (utf8 && std::any_of(line.begin(), line.end(), is_continuation_byte))
            for (std::size_t i = 0; i < line.size(); ++i)
                if (!is_continuation_byte(line[i]))
                    starts_.push_back(i);
    }
    // Whether every column is one byte.
    bool bytes() const { return starts_.empty(); }
    // The byte where column `column` (counted from 0) starts, the line's end past its last.
    std::size_t byte(std::size_t column) const {
        if (starts_.empty())
            return std::min(column, size_);
        return column < starts_.size() ? starts_[column] : size_;
    }
    // The column (counted from 0) of the character that starts at `byte`.
    std::size_t column(std::size_t byte) const {
        if (starts_.empty())
            return byte;
        // The line's end gives the number of columns: with starts_ {0, 2}, from a two-byte
        // character and a letter, byte 2 is column 1 and byte 3, the end, is column 2.
        return static_cast<std::size_t>(std::lower_bound(starts_.begin(), starts_.end(), byte) -
                                        starts_.begin());
    }

private:
    std::size_t size_;
    std::vector<std::size_t> starts_;
};

// [+-]digits[.digits][E[+-]digits] with a point somewhere before the exponent.
bool is_decimal(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    std::size_t digits = 0;
    while (i < s.size() && is_digit(s[i]))
        ++i, ++digits;
    // Without a point the run is no decimal, so 1E5 ends up as a word.
    if (i == s.size() || s[i] != '.')
        return false;
    ++i;
    while (i < s.size() && is_digit(s[i]))
        ++i, ++digits;
    if (digits == 0)
        return false;
    if (i == s.size())
        return true;
    if (upper(s[i]) != 'E')
        return false;
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    const std::size_t exponent = i;
    while (i < s.size() && is_digit(s[i]))
        ++i;
    return i == s.size() && i > exponent;
}

bool is_integer(std::string_view s) {
    std::size_t i = s.empty() || (s[0] != '+' && s[0] != '-') ? 0 : 1;
    if (i == s.size())
        return false;
    return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(i), s.end(), is_digit);
}

} // namespace

std::string shown(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass unchanged, so UTF-8 names stay readable, while a line feed
        // becomes \x0A and cannot split a message.
        if (b < 0x20 || b == 0x7F) {
            out += "\\x";
            out += digits[b >> 4];
            out += digits[b & 15];
        } else {
            out += c;
        }
    }
    return out;
}

std::string describe(const Token& token) {
    if (token.kind == TokenKind::end)
        return "the end of the copybook";
    constexpr std::size_t longest = 40;
    if (token.text.size() > longest)
        return "'" + shown(token.text.substr(0, longest)) + "…'";
    return "'" + shown(token.text) + "'";
}

Lexer::Lexer(std::string_view text, std::string_view file, const CopybookOptions& options,
             const CopyResolver& resolve)
    : options_(options)
    , resolve_(resolve) {
    // The name goes in first: fail looks it up as files_[0], and both the size check and join can
    // fail.
    files_.emplace_back(file);
    if (text.size() > max_copybook_size)
        fail({0, 1, 1}, "the copybook is larger than 16 MiB");
    // include adds each member to this total, so the limit holds for the copybook and its members
    // together.
    total_size_ = text.size();
    stack_.push_back(join(text, 0));
}

void Lexer::fail(const Place& place, const std::string& message) const {
    // Throws in every case, which is why callers go on after a failed check without a return.
    throw CopybookError(files_[place.file], place.line, place.column, message);
}

Lexer::Source Lexer::join(std::string_view text, std::uint32_t file) {
    // A byte order mark that an editor left would shift the columns of the first line.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    return options_.free_format ? join_free(text, file) : join_fixed(text, file);
}

// Joins columns 8 to 72 of the lines into one text, each line set off by a space unless column 7
// continues the one before. The state of an open literal outlives its line, since only the next
// line that is no comment tells whether the literal goes on.
Lexer::Source Lexer::join_fixed(std::string_view text, std::uint32_t file) {
    Source s;
    s.file = file;
    bool in_literal = false;
    char quote = 0;
    Place literal_place;
    std::uint32_t line_number = 0;
    const bool utf8 = is_multibyte_utf8(text);
    for (std::size_t p = 0; p < text.size();) {
        const std::string line = expand_tabs(next_line(text, p), utf8);
        const Columns columns(line, utf8);
        const auto column_of = [&](std::size_t byte) {
            return static_cast<std::uint32_t>(columns.column(byte) + 1);
        };
        ++line_number;
        // A line shorter than seven columns counts as having a blank indicator; from and area_end
        // are then both the line's end, and nothing is copied.
        const std::size_t seventh = columns.byte(6);
        const char indicator = seventh < line.size() ? line[seventh] : ' ';
        const std::size_t area_end = columns.byte(text_area_end);
        std::size_t from = columns.byte(7);
        // Skipped before the literal is checked or text is added, so a comment may stand between a
        // literal and its continuation. Debugging lines (D) are dropped like comments.
        if (indicator == '*' || indicator == '/' || indicator == 'D' || indicator == 'd')
            continue;
        if (indicator == '-') {
            while (from < area_end && line[from] == ' ')
                ++from;
            if (from == area_end)
                continue;
            if (in_literal) {
                if (line[from] != quote)
                    fail({file, line_number, column_of(from)},
                         std::string("a ") + quote + " was expected to continue the literal of " +
                             std::to_string(literal_place.line) + ":" +
                             std::to_string(literal_place.column));
                // The quote only resumes the literal; copied into the text, it would end the
                // literal in scan_raw.
                ++from;
            } else {
                // A word may be split over lines: CUST and, on a '-' line, OMER must join as
                // CUSTOMER, so the spaces between them go, those left by blank lines included.
                while (!s.text.empty() && s.text.back() == ' ')
                    s.text.pop_back();
                // place_of does a binary search on the starts, so they must stay in ascending
                // order. A segment that began in the removed spaces would start at or past the one
                // pushed next.
                while (!s.segments.empty() && s.segments.back().start >= s.text.size())
                    s.segments.pop_back();
            }
        } else if (indicator == ' ') {
            if (in_literal)
                fail(literal_place, "this literal is not closed on its line, and the next line "
                                    "does not continue it ('-' in column 7)");
            // The end of a line separates words. The space goes in before the segment is pushed,
            // so that the segment starts at the line's first copied character.
            s.text += ' ';
        } else {
            fail({file, line_number, 7}, describe_char(indicator) +
                                             " in column 7: a space, '*', '/', '-' or 'D' was "
                                             "expected");
        }
        s.segments.push_back(
            {static_cast<std::uint32_t>(s.text.size()), line_number, column_of(from)});
        for (std::size_t j = from; j < area_end; ++j) {
            const char c = line[j];
            // After a character of several bytes, places count columns anew.
            if (!columns.bytes() && j > from && !is_continuation_byte(c) &&
                static_cast<unsigned char>(line[j - 1]) >= 0x80)
                s.segments.push_back(
                    {static_cast<std::uint32_t>(s.text.size()), line_number, column_of(j)});
            if (in_literal) {
                if (c == quote) {
                    // A doubled quote goes into the text as two, the second by the append at the
                    // end of the loop, since scan_raw needs both to tell it from a closing one.
                    if (j + 1 < area_end && line[j + 1] == quote) {
                        s.text += c;
                        ++j;
                    } else {
                        in_literal = false;
                    }
                }
            } else if (c == '"' || c == '\'') {
                in_literal = true;
                quote = c;
                literal_place = {file, line_number, column_of(j)};
            } else if (c == '*' && j + 1 < area_end && line[j + 1] == '>') {
                // The rest of the line is a comment. Inside a literal the first branch is taken
                // instead, so a *> there stays text.
                break;
            }
            s.text += c;
        }
        // A literal that goes on to the next line runs to column 72 even where its line is
        // shorter: one that ends in column 40 gets 72 - 40 = 32 spaces, a full line none.
        if (in_literal)
            s.text.append(text_area_end - std::max<std::size_t>(columns.column(area_end), 7), ' ');
    }
    if (in_literal)
        fail(literal_place, "this literal is not closed");
    return s;
}

// Takes whole lines, as free format has no indicator column or text area. A literal must close on
// its line, so the quote state starts anew with each one, unlike in join_fixed.
Lexer::Source Lexer::join_free(std::string_view text, std::uint32_t file) {
    Source s;
    s.file = file;
    std::uint32_t line_number = 0;
    const bool utf8 = is_multibyte_utf8(text);
    for (std::size_t p = 0; p < text.size();) {
        const std::string line = expand_tabs(next_line(text, p), utf8);
        ++line_number;
        const std::size_t first = line.find_first_not_of(' ');
        // Blank lines and lines that open with >>, the mark of a compiler directive, add nothing
        // to the text.
        if (first == std::string::npos || line.compare(first, 2, ">>") == 0)
            continue;
        s.text += ' ';
        s.segments.push_back({static_cast<std::uint32_t>(s.text.size()), line_number, 1});
        char quote = 0;
        std::size_t literal_column = 0;
        for (std::size_t j = 0; j < line.size(); ++j) {
            const char c = line[j];
            if (quote != 0) {
                if (c == quote) {
                    if (j + 1 < line.size() && line[j + 1] == quote) {
                        s.text += c;
                        ++j;
                    } else {
                        quote = 0;
                    }
                }
            } else if (c == '"' || c == '\'') {
                quote = c;
                literal_column = j + 1;
            } else if (c == '*' && j + 1 < line.size() && line[j + 1] == '>') {
                break;
            }
            s.text += c;
        }
        if (quote != 0)
            fail({file, line_number, static_cast<std::uint32_t>(literal_column)},
                 "this literal is not closed on its line");
    }
    return s;
}

Place Lexer::place_of(const Source& source, std::size_t offset) const {
    const auto it =
        std::upper_bound(source.segments.begin(), source.segments.end(), offset,
                         [](std::size_t o, const Segment& segment) { return o < segment.start; });
    // Offsets before the first segment, such as the space that opens the text, belong to no copied
    // line.
    if (it == source.segments.begin())
        return {source.file, 1, 1};
    const Segment& segment = *(it - 1);
    return {source.file, segment.line,
            segment.column + static_cast<std::uint32_t>(offset - segment.start)};
}

// Reads one token without acting on COPY or REPLACING. With pop, a source that runs out is removed
// and reading goes on in the one below; without it the end is returned, which keeps tokens_of
// within the text it pushed. The copybook itself is not popped, so further calls at its end return
// the end again.
Token Lexer::scan_raw(bool pop) {
    for (;;) {
        // Taken anew on each turn, because pop_back destroys the source that these refer to.
        Source& s = stack_.back();
        const std::string& text = s.text;
        std::size_t& pos = s.pos;
        // Outside pictures and literals, commas and semicolons only separate: 1,5 reads as two
        // integers.
        while (pos < text.size() && (is_space(text[pos]) || text[pos] == ',' || text[pos] == ';'))
            ++pos;
        if (pos == text.size()) {
            if (stack_.size() == 1 || !pop) {
                Token end;
                end.place = end_place_;
                return end;
            }
            stack_.pop_back();
            continue;
        }
        const std::size_t start = pos;
        const char c = text[pos];
        const bool more = pos + 1 < text.size();
        Token t;
        t.place = place_of(s, start);
        // The flag covers one token of this source, so it is cleared here and set again below
        // where a picture is still to come.
        const bool picture = s.picture_next;
        s.picture_next = false;
        // After PICTURE [IS] comes a character-string that keeps its commas, periods and
        // parentheses; a period, comma or semicolon that a space follows ends it.
        std::size_t picture_end = pos;
        // S9(5)V99. at the end of a line stops before its period, while Z,ZZ9.99 is taken whole.
        while (
            picture && picture_end < text.size() && !is_space(text[picture_end]) &&
            !((text[picture_end] == '.' || text[picture_end] == ',' || text[picture_end] == ';') &&
              (picture_end + 1 == text.size() || is_space(text[picture_end + 1]))))
            ++picture_end;
        // The optional IS has used up the flag, so it is set again for the string that follows.
        if (picture && picture_end - pos == 2 && upper(c) == 'I' && upper(text[pos + 1]) == 'S') {
            t.kind = TokenKind::word;
            t.upper = "IS";
            pos += 2;
            s.picture_next = true;
        } else if (picture && picture_end > pos) {
            t.kind = TokenKind::picture;
            pos = picture_end;
            t.upper = to_upper(std::string_view(text).substr(start, pos - start));
        } else if (c == '.' && (!more || is_space(text[pos + 1]))) {
            // A period before anything but a space or the end is no token of its own: .5 goes to
            // the number branch below, and .A is refused.
            t.kind = TokenKind::period;
            ++pos;
        } else if (c == '"' || c == '\'') {
            t.kind = TokenKind::literal;
            ++pos;
            for (;;) {
                if (pos == text.size())
                    fail(t.place, "this literal is not closed");
                if (text[pos] == c) {
                    if (pos + 1 < text.size() && text[pos + 1] == c) {
                        // The value holds the characters meant, IT'S for 'IT''S', while text keeps
                        // the spelling of the source, by which REPLACING compares literals.
                        t.value += c;
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                t.value += text[pos++];
            }
        } else if (is_word_char(c) || ((c == '+' || c == '-' || c == '.') && more &&
                                       (is_digit(text[pos + 1]) || text[pos + 1] == '.'))) {
            ++pos;
            while (pos < text.size()) {
                const char d = text[pos];
                // A period stays in the run only before a digit: 1.5 is one token, but '5.' at the
                // end of an entry is an integer and a period.
                const bool point = d == '.' && pos + 1 < text.size() && is_digit(text[pos + 1]);
                // A plus sign is no word character, so 1.5E+3 needs this to stay whole. Asking for
                // a point earlier in the run keeps RATE+1 from being read as one.
                const bool exponent_sign = (d == '+' || d == '-') && upper(text[pos - 1]) == 'E' &&
                                           text.find('.', start) < pos;
                if (!is_word_char(d) && !point && !exponent_sign)
                    break;
                ++pos;
            }
            const std::string_view run(text.data() + start, pos - start);
            t.upper = to_upper(run);
            // The prefix counts only when the quote touches it; an X before a space is an ordinary
            // word.
            if (pos < text.size() && (text[pos] == '"' || text[pos] == '\'') &&
                (t.upper == "X" || t.upper == "Z" || t.upper == "N" || t.upper == "NX" ||
                 t.upper == "G")) {
                if (t.upper != "X" && t.upper != "Z")
                    fail(t.place, "national and DBCS literals are not supported");
                const char quote = text[pos++];
                const bool hex = t.upper == "X";
                std::string chars;
                for (;;) {
                    if (pos == text.size())
                        fail(t.place, "this literal is not closed");
                    if (text[pos] == quote) {
                        if (pos + 1 < text.size() && text[pos + 1] == quote) {
                            chars += quote;
                            pos += 2;
                            continue;
                        }
                        ++pos;
                        break;
                    }
                    chars += text[pos++];
                }
                t.kind = TokenKind::literal;
                t.upper.clear();
                if (hex) {
                    t.hex = true;
                    if (chars.size() % 2 != 0)
                        fail(t.place, "a hexadecimal literal holds pairs of hex digits");
                    // X'C1F0' gives two bytes, the first 12 * 16 + 1 = 193. Reading k + 1 stays in
                    // range because the length is even.
                    for (std::size_t k = 0; k < chars.size(); k += 2) {
                        const int hi = hex_digit(chars[k]);
                        const int lo = hex_digit(chars[k + 1]);
                        if (hi < 0 || lo < 0)
                            fail(t.place, "a hexadecimal literal holds hex digits only");
                        t.value += static_cast<char>(hi * 16 + lo);
                    }
                } else {
                    // A Z literal ends in a null byte, so Z'AB' has a value of three bytes.
                    t.value = chars + '\0';
                }
            } else if (is_integer(run)) {
                // Tested before words, since digits are word characters too: 01 is an integer,
                // while 1ST-LINE falls through to a word.
                t.kind = TokenKind::integer;
            } else if (is_decimal(run)) {
                t.kind = TokenKind::number;
            } else if (!is_word_char(c) || run.back() == '-' ||
                       run.find('.') != std::string_view::npos) {
                // describe reads text, which is otherwise set only after these branches, so the
                // message needs it filled in here. Runs such as A.5 and TOTAL- end up here.
                t.text = std::string(run);
                fail(t.place, describe(t) + " is neither a word nor a number");
            } else {
                t.kind = TokenKind::word;
                s.picture_next = t.upper == "PIC" || t.upper == "PICTURE";
            }
        } else {
            fail(t.place, "unexpected character " + describe_char(c));
        }
        t.text = text.substr(start, pos - start);
        // The token carries the rules of its source, so replace can still apply them after a
        // look-ahead has put it back in pending_.
        t.rules = s.rules;
        // Gives a place to errors that have no token of their own, at the end of the copybook or
        // at pseudo-text.
        end_place_ = place_of(s, pos);
        return t;
    }
}

Token Lexer::raw() {
    if (pending_.empty())
        return scan_raw();
    Token t = std::move(pending_.front());
    pending_.pop_front();
    return t;
}

bool Lexer::at_pseudo_text() {
    // The position in the top source tells what comes next only when nothing is pending. The
    // characters are looked at directly because scan_raw has no token for '=' and would fail on
    // it.
    if (!pending_.empty())
        return false;
    Source& s = stack_.back();
    while (s.pos < s.text.size() && (is_space(s.text[s.pos]) || s.text[s.pos] == ','))
        ++s.pos;
    return s.text.compare(s.pos, 2, "==") == 0;
}

std::string Lexer::pseudo_text(const Place& at) {
    Source& s = stack_.back();
    // Relies on at_pseudo_text having just returned true, which leaves pos on the opening ==. From
    // ==== comes an empty text, which as a replacement deletes what matched.
    const std::size_t start = s.pos + 2;
    const std::size_t end = s.text.find("==", start);
    if (end == std::string::npos)
        fail(at, "a closing == was expected for this pseudo-text");
    s.pos = end + 2;
    return s.text.substr(start, end - start);
}

std::vector<Token> Lexer::tokens_of(std::string_view text, const Place& at) {
    // The text is pushed as a source of its own so that scan_raw can read it, with places counted
    // from `at`. The pop after the loop puts the real source back on top.
    Source s;
    s.file = at.file;
    s.text = std::string(text);
    s.segments.push_back({0, at.line, at.column});
    stack_.push_back(std::move(s));
    std::vector<Token> out;
    for (;;) {
        Token t = scan_raw(false);
        if (t.kind == TokenKind::end)
            break;
        // Keeps scan from applying rules or COPY to text that a replacement brought in, which
        // could otherwise replace itself forever.
        t.replaced = true;
        out.push_back(std::move(t));
    }
    stack_.pop_back();
    return out;
}

// The operand pairs of REPLACING, up to the period of the COPY statement.
std::vector<Replacement> Lexer::replacing() {
    std::vector<Replacement> rules;
    for (;;) {
        Replacement r;
        // Pseudo-text gives no token to take a place from, so its errors point just past the last
        // token read.
        Place at = end_place_;
        if (at_pseudo_text()) {
            r.from = tokens_of(pseudo_text(at), at);
        } else {
            const Token t = raw();
            at = t.place;
            // A period before the first pair falls through to the error below, since REPLACING
            // needs at least one.
            if (t.kind == TokenKind::period && !rules.empty())
                return rules;
            if (t.kind == TokenKind::word && (t.upper == "LEADING" || t.upper == "TRAILING")) {
                r.mode =
                    t.upper == "LEADING" ? Replacement::Mode::leading : Replacement::Mode::trailing;
                if (!at_pseudo_text())
                    fail(t.place, "pseudo-text (==...==) was expected after " + describe(t));
                r.from = tokens_of(pseudo_text(at), at);
                // In these modes replace edits a single word and looks at from[0] alone.
                if (r.from.size() != 1 || r.from[0].kind != TokenKind::word)
                    fail(t.place, "LEADING and TRAILING replace one part of a word");
            } else if (t.kind == TokenKind::word || t.kind == TokenKind::literal ||
                       t.kind == TokenKind::integer || t.kind == TokenKind::number) {
                r.from = {t};
            } else {
                fail(t.place, "an operand of REPLACING was expected, not " + describe(t));
            }
        }
        // replace reads from[0] without a check, so an empty operand must not get into the rules.
        if (r.from.empty())
            fail(at, "the text to replace cannot be empty");
        // Colons are word characters, so a tag is often part of a longer word, as in :TAG:-ID,
        // which comparing whole tokens would miss. With ==:TAG:== BY ==CUST== this mode makes it
        // CUST-ID.
        if (r.mode == Replacement::Mode::text && r.from.size() == 1 &&
            r.from[0].kind == TokenKind::word && r.from[0].upper.find(':') != std::string::npos)
            r.mode = Replacement::Mode::within;
        const Token by = raw();
        if (by.kind != TokenKind::word || by.upper != "BY")
            fail(by.place, "BY was expected, not " + describe(by));
        if (at_pseudo_text()) {
            r.to = pseudo_text(by.place);
        } else {
            const Token to = raw();
            if (to.kind != TokenKind::word && to.kind != TokenKind::literal &&
                to.kind != TokenKind::integer && to.kind != TokenKind::number)
                fail(to.place, "the replacing text was expected after 'BY', not " + describe(to));
            // The source spelling, quotes included, because replace scans this text again through
            // tokens_of.
            r.to = to.text;
        }
        rules.push_back(std::move(r));
    }
}

bool same_token(const Token& a, const Token& b) {
    if (a.kind != b.kind)
        return false;
    // Words and pictures match whatever the case of their letters. Other tokens match by exact
    // spelling, so 01 does not match 1, nor does a literal match one in the other kind of quote.
    return a.kind == TokenKind::word || a.kind == TokenKind::picture ? a.upper == b.upper
                                                                     : a.text == b.text;
}

// Applies the first rule that matches at t: true when t was replaced by text now in pending_.
bool Lexer::replace(Token& t) {
    for (const Replacement& r : *t.rules) {
        // A word equal to the whole part skips this branch and takes the general path below, where
        // r.to is used as written. Here only a part of the word changes, and the result is in
        // upper case.
        if (r.mode != Replacement::Mode::text && t.kind == TokenKind::word &&
            t.upper != r.from[0].upper) {
            const std::string& part = r.from[0].upper;
            const std::string to = to_upper(r.to);
            std::string word = t.upper;
            // LEADING OLD by NEW turns OLD-ID into NEW-ID, and TRAILING does the same at the end
            // of a word. The loop for tags goes on after the inserted text, so a replacement that
            // holds the tag itself does not run forever.
            if (r.mode == Replacement::Mode::leading && word.starts_with(part))
                word = to + word.substr(part.size());
            else if (r.mode == Replacement::Mode::trailing && word.ends_with(part))
                word = word.substr(0, word.size() - part.size()) + to;
            else if (r.mode == Replacement::Mode::within && word.find(part) != std::string::npos)
                for (std::size_t at = word.find(part); at != std::string::npos;
                     at = word.find(part, at + to.size()))
                    word.replace(at, part.size(), to);
            else
                continue;
            std::vector<Token> out = tokens_of(word, t.place);
            // Pushed from last to first, so that the tokens leave pending_ in their own order and
            // ahead of what was there.
            for (auto it = out.rbegin(); it != out.rend(); ++it)
                pending_.push_front(std::move(*it));
            return true;
        }
        if (!same_token(t, r.from[0]))
            continue;
        std::vector<Token> seen;
        bool match = true;
        for (std::size_t k = 1; k < r.from.size() && match; ++k) {
            seen.push_back(raw());
            // A match must lie within one source: raw may already have gone on into the including
            // one, whose tokens carry another pointer or none. Tokens that came from a replacement
            // do not match either.
            match = seen.back().rules == t.rules && !seen.back().replaced &&
                    same_token(seen.back(), r.from[k]);
        }
        if (!match) {
            // A failed match uses nothing up: the tokens go back in order for the next rule, and
            // later for scan.
            for (auto it = seen.rbegin(); it != seen.rend(); ++it)
                pending_.push_front(std::move(*it));
            continue;
        }
        // An empty r.to pushes nothing, and the matched tokens are simply gone.
        std::vector<Token> out = tokens_of(r.to, t.place);
        for (auto it = out.rbegin(); it != out.rend(); ++it)
            pending_.push_front(std::move(*it));
        return true;
    }
    return false;
}

Token Lexer::scan() {
    for (;;) {
        Token t = raw();
        // COPY is tested before the rules, so they cannot rewrite the keyword, and a COPY that a
        // replacement produced does not start a statement.
        if (t.kind == TokenKind::word && t.upper == "COPY" && !t.replaced) {
            include(t);
            continue;
        }
        if (t.rules && !t.replaced && replace(t))
            continue;
        if (t.kind == TokenKind::word && t.upper.find(':') != std::string::npos)
            fail(t.place, describe(t) + " holds a ':', which only COPY ... REPLACING takes away");
        return t;
    }
}

void Lexer::include(const Token& copy) {
    // The statement is read with raw, so rules are not applied to its own words, and it is read up
    // to its period before the member goes on the stack, where it becomes the next text to scan.
    const Token name = raw();
    if (name.kind != TokenKind::word && name.kind != TokenKind::literal)
        fail(name.place, "a member name was expected after 'COPY', not " + describe(name));
    const std::string member = name.kind == TokenKind::literal ? name.value : name.text;
    const std::string member_shown = shown(member);
    std::string library;
    Token t = raw();
    if (t.kind == TokenKind::word && (t.upper == "OF" || t.upper == "IN")) {
        const Token lib = raw();
        if (lib.kind != TokenKind::word && lib.kind != TokenKind::literal)
            fail(lib.place,
                 "a library name was expected after " + describe(t) + ", not " + describe(lib));
        library = lib.kind == TokenKind::literal ? lib.value : lib.text;
        t = raw();
    }
    if (t.kind == TokenKind::word && t.upper == "SUPPRESS")
        t = raw();
    std::vector<Replacement> rules;
    if (t.kind == TokenKind::word && t.upper == "REPLACING")
        rules = replacing();
    else if (t.kind != TokenKind::period)
        fail(t.place, "a period was expected after the COPY statement, not " + describe(t));
    if (!resolve_)
        fail(copy.place,
             "COPY " + member_shown + " cannot be read: the copybook was given as text");
    if (stack_.size() > max_copy_depth)
        fail(copy.place, "COPY members nest more than " + std::to_string(max_copy_depth) + " deep");
    std::optional<CopyMember> found = resolve_(member, library);
    if (!found)
        fail(name.place,
             "the COPY member '" + member_shown + "' was not found" +
                 (library.empty() ? std::string() : " in library '" + shown(library) + "'"));
    if (!found->error.empty())
        fail(name.place,
             "the COPY member '" + member_shown + "' cannot be read: " + shown(found->error));
    // Only sources still open count: a member may be copied many times in a row, but not from
    // within itself. The file name that resolve_ gave decides, not the member name.
    for (const Source& open : stack_)
        if (files_[open.file] == found->file)
            fail(copy.place, "the COPY member '" + member_shown + "' includes itself");
    // Each inclusion counts, even of a member read before, which bounds the growth when members
    // copy others several times.
    total_size_ += found->text.size();
    if (total_size_ > max_copybook_size)
        fail(copy.place, "the copybook and its COPY members are larger than 16 MiB");
    // Must come before join, whose errors look up the file name by this index.
    files_.push_back(std::move(found->file));
    Source source = join(found->text, static_cast<std::uint32_t>(files_.size() - 1));
    // The tokens of the member share this pointer, and replace compares it to tell sources apart.
    // Without REPLACING it stays null and scan tries no rule; those of the including source are
    // not passed down.
    if (!rules.empty())
        source.rules = std::make_shared<const std::vector<Replacement>>(std::move(rules));
    // A look-ahead in replace may have read past this COPY. Those tokens would come out of raw
    // before the member's own, in the wrong order.
    if (!pending_.empty())
        fail(copy.place, "a COPY statement cannot follow the start of a REPLACING match");
    stack_.push_back(std::move(source));
}

const Token& Lexer::peek() {
    if (!has_peeked_) {
        peeked_ = scan();
        has_peeked_ = true;
    }
    // The reference holds the token only until next moves it out.
    return peeked_;
}

Token Lexer::next() {
    Token t = has_peeked_ ? std::move(peeked_) : scan();
    has_peeked_ = false;
    // Once an unexpected token is in last_, previous_ holds the one before it, which lets picture
    // name the PIC or IS that it followed.
    previous_ = std::move(last_);
    last_ = t.text;
    return t;
}

Token Lexer::picture() {
    // scan_raw yields a picture token only straight after PIC, PICTURE or their IS, so the keyword
    // must be the last token taken from next.
    Token t = next();
    if (t.kind == TokenKind::word && t.upper == "IS")
        t = next();
    if (t.kind != TokenKind::picture)
        fail(t.place,
             "a picture string was expected after '" + shown(previous_) + "', not " + describe(t));
    return t;
}

} // namespace quorvex::records::detail
