#pragma once

#include "core/records/layout.h"

#include <cstddef>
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

// What a copybook and its COPY members may add up to; far above any real one, it keeps a
// runaway chain of members, or a device given as a copybook, from taking the memory.
inline constexpr std::size_t max_copybook_size = std::size_t{16} << 20;

struct CopybookOptions {
    // Free format: no sequence area, no indicator column, lines of any length, *> comments.
    bool free_format = false;
    // How COMP-1 and COMP-2 items are stored.
    FloatFormat float_format = FloatFormat::ibm_hex;
};

// A COPY member found: the name it goes by in messages and its text, or why it cannot be read
// (a folder, a FIFO, a file without permission), which then stops the copybook.
struct CopyMember {
    std::string file;
    std::string text;
    std::string error = {};
};

// Finds the member of `COPY name [OF library]`; nullopt when there is none.
using CopyResolver =
    std::function<std::optional<CopyMember>(std::string_view name, std::string_view library)>;

// Reads a copybook's text; `file` names it in messages. Without a resolver, COPY is refused.
[[nodiscard]] Layout parse_copybook(std::string_view text, std::string_view file,
                                    const CopybookOptions& options = {},
                                    const CopyResolver& resolve = {});

// Reads a copybook file, or a pipe such as a shell's process substitution; COPY members are
// looked up in its folder (NAME.cpy, NAME.cbl, NAME.cob, NAME.copy in either case, then NAME
// itself, so that a data file beside its copybook is not taken for it; a library as a
// subfolder). Neither is read further than the size limit.
[[nodiscard]] Layout read_copybook(const std::filesystem::path& path,
                                   const CopybookOptions& options = {});

} // namespace quorvex::records
