#include "cli/destination.h"

namespace quorvex::cli {

std::string destination_in(std::string_view folder, std::string_view input, bool to_target) {
    const std::size_t slash = input.rfind('/');
    std::string_view name = slash == std::string_view::npos ? input : input.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && name.substr(0, dot).find_first_not_of('.') != name.npos)
        name = name.substr(0, dot);
    std::string path(folder);
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += name;
    path += to_target ? "_ascii.txt" : "_ebcdic.bin";
    return path;
}

} // namespace quorvex::cli
