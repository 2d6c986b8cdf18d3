#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace quorvex::cli {

inline constexpr int EXIT_FAILED = 1; // a conversion or record failure, or a DIFFERENT trip
inline constexpr int EXIT_USAGE = 2;
inline constexpr int EXIT_IO = 3;

// A failure of the command line's own; what() is "subject: reason", ready for standard error.
class RunError : public std::runtime_error {
public:
    RunError(int exit_code, const std::string& subject, const std::string& reason)
        : std::runtime_error(subject + ": " + reason)
        , exit_code_(exit_code) {}
    [[nodiscard]] int exit_code() const noexcept { return exit_code_; }

private:
    int exit_code_;
};

// The path and the system's reason for errno.
[[nodiscard]] RunError io_failure(const std::string& path, int error_number);

// Data that breaks the record layout; the reason names the line or the offset.
[[nodiscard]] RunError record_failure(const std::string& input, const std::string& reason);

// Runs the work on one input and returns its status; a failure becomes a line for standard error,
// added to `report`, and the status that goes with it.
int guarded(const std::string& input, std::string& report, const std::function<int()>& work);

// Why `destination` is not written: it is `overwritten`, a file the run reads ("standard input",
// "the input NAME", ...), which writing it would destroy before or while it is read. Adds that
// line to `report` and returns the I/O status; 0 when `overwritten` is empty.
int refused(const std::string& input, const std::string& destination,
            const std::string& overwritten, std::string& report);

} // namespace quorvex::cli
