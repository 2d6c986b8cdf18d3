#pragma once

#include "cli/io.h"

#include <array>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace quorvex::cli {

// Writes converted pieces to an output on a thread of its own, so that reading and converting
// the next piece overlap the write of the last one. A few buffers are in flight; each goes out in
// writes of at most 1 MiB, which the page cache takes best. When no thread can be started, each
// goes out as it is sent.
class Writer {
public:
    explicit Writer(Output& out);
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer(); // drops what is not yet written

    // The empty buffer to convert into next; waits while all are in flight. This and send() throw
    // the failure of an earlier write.
    [[nodiscard]] std::string& buffer();
    // Hands that buffer over to be written.
    void send();
    // Waits until everything sent is written; throws the failure of a write.
    void finish();

private:
    static constexpr std::size_t DEPTH = 3;
    void drain();
    void put(std::string_view bytes);

    Output& out_;
    std::array<std::string, DEPTH> buffers_;
    std::size_t sent_ = 0; // buffers sent so far
    std::size_t done_ = 0; // buffers written so far
    bool stop_ = false;
    std::exception_ptr failure_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
};

} // namespace quorvex::cli
