#include "cli/run_error.h"

#include <cstring>

namespace quorvex::cli {

RunError io_failure(const std::string& path, int error_number) {
    return RunError(EXIT_IO, path, std::strerror(error_number));
}

RunError record_failure(const std::string& input, const std::string& reason) {
    return RunError(EXIT_FAILED, input, reason);
}

} // namespace quorvex::cli
