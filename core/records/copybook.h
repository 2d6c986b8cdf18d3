#pragma once

#include "core/records/layout.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvex::records {

// A copybook that cannot be read; what() is "FILE:LINE:COLUMN: what was expected", the one line
// shown to the user.
class CopybookError : public std::runtime_error {
public:
    CopybookError(std::string file, std::uint32_t line, std::uint32_t column,
                  const std::string& message);

    const std::string& file() const noexcept { return file_; }
    std::uint32_t line() const noexcept { return line_; }
    std::uint32_t column() const noexcept { return column_; }
    // The message without its place.
    const std::string& reason() const noexcept { return reason_; }

private:
    std::string file_;
    std::uint32_t line_;
    std::uint32_t column_;
    std::string reason_;
};

struct CopybookOptions {
    // Free format: no sequence area, no indicator column, lines of any length, *> comments.
    bool free_format = false;
    // How COMP-1 and COMP-2 items are stored.
    FloatFormat float_format = FloatFormat::ibm_hex;
};

// A COPY member found: the name it goes by in messages and its text.
struct CopyMember {
    std::string file;
    std::string text;
};

// Finds the member of `COPY name [OF library]`; nullopt when there is none.
using CopyResolver =
    std::function<std::optional<CopyMember>(std::string_view name, std::string_view library)>;

// Reads a copybook's text; `file` names it in messages. Without a resolver, COPY is refused.
[[nodiscard]] Layout parse_copybook(std::string_view text, std::string_view file,
                                    const CopybookOptions& options = {},
                                    const CopyResolver& resolve = {});

// Reads a copybook file; COPY members are looked up in its folder (NAME, NAME.cpy, NAME.cbl,
// NAME.cob in either case; a library as a subfolder).
[[nodiscard]] Layout read_copybook(const std::filesystem::path& path,
                                   const CopybookOptions& options = {});

} // namespace quorvex::records
