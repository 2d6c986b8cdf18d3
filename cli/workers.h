#pragma once

#include <cstddef>
#include <functional>

namespace quorvex::cli {

// Runs `work(w)` on up to `workers` workers at once, numbered from 0: the calling thread, worker
// 0, and threads of their own. A thread that cannot be started is done without, and no later one
// is tried, so `work` shares out what there is to do among the workers that run, however few.
// Returns once every started thread has ended, then throws the first exception a worker threw.
// With `watch`, every worker is a thread of its own while the calling thread calls `watch` every
// tenth of a second until they end; it is worker 0 itself only when none could be started.
void run_workers(unsigned workers, const std::function<void(unsigned)>& work,
                 const std::function<void()>& watch = {});

// Runs `work(k)` once for every k below `count` on up to `workers` workers, each taking the next k
// as it comes free; `watch` and failures as for run_workers. After a failure the other workers
// still take what is left.
void for_each_parallel(std::size_t count, unsigned workers,
                       const std::function<void(std::size_t)>& work,
                       const std::function<void()>& watch = {});

} // namespace quorvex::cli
