#include "cli/batch.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvex::cli {

int run_in_order(std::size_t count, std::size_t workers,
                 const std::function<int(std::size_t, std::string&)>& convert) {
    struct Finished {
        std::string report;
        int status = 0;
        bool done = false;
    };
    std::vector<Finished> finished(count);
    std::mutex order;
    std::size_t shown = 0;
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t k; (k = next++) < count;) {
            std::string report;
            const int status = convert(k, report);
            const std::lock_guard lock(order);
            finished[k] = {std::move(report), status, true};
            for (; shown < count && finished[shown].done; ++shown)
                std::fputs(finished[shown].report.c_str(), stderr);
        }
    };
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < workers; ++t)
        pool.emplace_back(work);
    work();
    for (std::thread& t : pool)
        t.join();
    int status = 0;
    for (const Finished& f : finished)
        status = std::max(status, f.status);
    return status;
}

} // namespace quorvex::cli
