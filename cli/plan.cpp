#include "cli/plan.h"

#include "cli/workers.h"

#include <algorithm>
#include <atomic>

namespace quorvex::cli {

records::Spread spread_on(unsigned threads) {
    return [threads](std::size_t count, const std::function<void(std::size_t)>& each) {
        std::atomic<std::size_t> next{0};
        run_workers(static_cast<unsigned>(std::min<std::size_t>(threads, count)), [&](unsigned) {
            for (std::size_t k; (k = next++) < count;)
                each(k);
        });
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
