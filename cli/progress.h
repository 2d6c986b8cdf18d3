#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace quorvex::cli {

// A line on standard error that redraws itself: percent, MB/s and time left when the size is
// known, the amount and MB/s otherwise. Does nothing when off. Workers may advance it at once.
class Progress {
public:
    Progress(bool on, std::string name, std::optional<std::uint64_t> total);
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    ~Progress(); // ends the line, so that a message that follows starts on its own

    void advance(std::uint64_t bytes);
    void done(); // the final figures

    // On by default when standard error is a terminal and the input a file over 64 MiB.
    [[nodiscard]] static bool wanted_by_default(std::optional<std::uint64_t> input_size);

private:
    using Clock = std::chrono::steady_clock;
    void draw();

    std::mutex mutex_;
    bool on_;
    std::string name_;
    std::optional<std::uint64_t> total_;
    std::uint64_t done_ = 0;
    Clock::time_point start_;
    Clock::time_point last_draw_;
    std::size_t width_ = 0; // of the last line drawn, to blank what a shorter one leaves
};

} // namespace quorvex::cli
