#pragma once

#include "core/records/copybook.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::records::detail {

// Where a character of the source stands: file index, line and column counted from 1.
struct Place {
    std::uint32_t file = 0;
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

enum class TokenKind : std::uint8_t {
    end,
    word,    // upper case in `upper`
    integer, // unsigned or signed digits
    number,  // a numeric literal with a point or an exponent
    literal, // "..." or '...' (value in `value`), X"..." (bytes in `value`)
    period,  // the separator that ends an entry
    picture, // the character-string after PICTURE [IS], in `upper` too
};

struct Replacement;

struct Token {
    TokenKind kind = TokenKind::end;
    bool hex = false;      // a literal written X"..."
    bool replaced = false; // text put in by COPY ... REPLACING, which is not replaced again
    std::string text;      // as written, for messages
    std::string upper;     // words and numbers in upper case
    std::string value;     // literals: the characters or bytes they stand for
    Place place;
    // The REPLACING phrase of the COPY statement that read the token's member.
    std::shared_ptr<const std::vector<Replacement>> rules;
};

// One `operand BY operand` of COPY ... REPLACING.
struct Replacement {
    enum class Mode : std::uint8_t {
        text,     // whole text words
        within,   // a tag such as :PREFIX: inside words
        leading,  // the start of words
        trailing, // the end of words
    };
    Mode mode = Mode::text;
    std::vector<Token> from;
    std::string to;
};

// The copybook's character-strings, COPY members read in where they are named. Lines are joined
// first (sequence and indicator areas dropped, comments left out, continuations resolved), so
// that a token never knows how many lines it spans.
class Lexer {
public:
    Lexer(std::string_view text, std::string_view file, const CopybookOptions& options,
          const CopyResolver& resolve);

    const Token& peek();
    Token next();
    // The character-string after PICTURE [IS].
    Token picture();
    // The text of the token before the one just read, for "was expected after" messages.
    const std::string& previous() const { return previous_; }
    // Where the copybook ends, just after its last token.
    Place end_place() const { return end_place_; }

    std::vector<std::string>& files() { return files_; }

    [[noreturn]] void fail(const Place& place, const std::string& message) const;

private:
    struct Segment {
        std::uint32_t start; // offset in the joined text
        std::uint32_t line;
        std::uint32_t column;
    };
    struct Source {
        std::uint32_t file = 0;
        std::string text;
        std::vector<Segment> segments;
        std::size_t pos = 0;
        bool picture_next = false;
        std::shared_ptr<const std::vector<Replacement>> rules;
    };

    Source join(std::string_view text, std::uint32_t file);
    Source join_fixed(std::string_view text, std::uint32_t file);
    Source join_free(std::string_view text, std::uint32_t file);
    Place place_of(const Source& source, std::size_t offset) const;
    Token scan();
    Token scan_raw(bool pop = true);
    Token raw();
    bool replace(Token& t);
    bool at_pseudo_text();
    std::string pseudo_text(const Place& at);
    std::vector<Token> tokens_of(std::string_view text, const Place& at);
    std::vector<Replacement> replacing();
    void include(const Token& copy);

    CopybookOptions options_;
    const CopyResolver& resolve_;
    std::vector<std::string> files_;
    std::vector<Source> stack_;
    std::size_t total_size_ = 0;
    std::deque<Token> pending_; // read ahead while matching REPLACING operands, or put in
    bool has_peeked_ = false;
    Token peeked_;
    std::string previous_;
    std::string last_;
    Place end_place_{0, 1, 1};
};

// Source text for a message: control bytes as \xNN, so that the message stays one line.
[[nodiscard]] std::string shown(std::string_view text);

// A token for a message: quoted, shortened when long; the end of the text by name.
[[nodiscard]] std::string describe(const Token& token);

} // namespace quorvex::records::detail
