#include "cli/writer.h"

#include <algorithm>
#include <string_view>

namespace quorvex::cli {

namespace {

constexpr std::size_t LARGEST_WRITE = std::size_t{1} << 20;

} // namespace

Writer::Writer(Output& out)
    : out_(out)
    , thread_([this] { drain(); }) {}

Writer::~Writer() {
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

std::string& Writer::buffer() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return sent_ - done_ < DEPTH || failure_; });
    if (failure_)
        std::rethrow_exception(failure_);
    std::string& b = buffers_[sent_ % DEPTH];
    b.clear();
    return b;
}

void Writer::send() {
    {
        const std::lock_guard lock(mutex_);
        ++sent_;
        if (failure_)
            std::rethrow_exception(failure_);
    }
    changed_.notify_all();
}

void Writer::finish() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return done_ == sent_ || failure_; });
    if (failure_)
        std::rethrow_exception(failure_);
}

void Writer::drain() {
    for (;;) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || (done_ < sent_ && !failure_); });
        if (stop_)
            return;
        const std::string& b = buffers_[done_ % DEPTH];
        lock.unlock();
        try {
            for (std::string_view rest = b; !rest.empty();) {
                const std::size_t n = std::min(rest.size(), LARGEST_WRITE);
                out_.write(rest.substr(0, n));
                rest.remove_prefix(n);
            }
        } catch (...) {
            lock.lock();
            failure_ = std::current_exception();
            changed_.notify_all();
            continue;
        }
        lock.lock();
        ++done_;
        changed_.notify_all();
    }
}

} // namespace quorvex::cli
