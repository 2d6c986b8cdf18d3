#include "cli/plan.h"

#include "cli/workers.h"

namespace quorvex::cli {

records::Spread spread_on(unsigned threads) {
    return [threads](std::size_t count, const std::function<void(std::size_t)>& each) {
        for_each_parallel(count, threads, each);
    };
}

std::string to_json(const Range& r) {
    std::string line =
        "{\"offset\":" + std::to_string(r.offset) + ",\"length\":" + std::to_string(r.length);
    if (r.records)
        line += ",\"records\":" + std::to_string(*r.records);
    line += '}';
    return line;
}

} // namespace quorvex::cli
