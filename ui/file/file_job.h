#pragma once

#include "core/stream_converter.h"

#include <QString>

#include <atomic>
#include <cstdint>

// One pass of Convert & Save over a whole file, run on a worker thread: the source is read and
// converted in pieces, and written straight into the destination's atomic writer, so memory stays
// a few MiB for a file of any size. With no destination the pass only checks that the conversion
// succeeds, which is fast enough to run before the save dialog.
class FileJob {
public:
    enum class Outcome { done, cancelled, conversion_failed, failed };

    struct Result {
        Outcome outcome = Outcome::done;
        QString message;
        std::uint64_t written = 0;
    };

    FileJob(QString source, QString destination, quorvex::StreamSettings settings);

    // Runs the pass on the calling thread. A cancel, a failure or a lack of memory leaves the
    // destination as it was, with no temporary file beside it.
    [[nodiscard]] Result run();

    // Asks a running pass to stop at its next piece; safe from any thread.
    void cancel() noexcept { cancelled_.store(true, std::memory_order_relaxed); }

    // Bytes of the source read so far, and all of them, once the pass has looked.
    [[nodiscard]] std::uint64_t done() const noexcept {
        return done_.load(std::memory_order_relaxed);
    }
    [[nodiscard]] std::uint64_t total() const noexcept {
        return total_.load(std::memory_order_relaxed);
    }

    [[nodiscard]] const QString& source() const noexcept { return source_; }
    [[nodiscard]] const QString& destination() const noexcept { return destination_; }

private:
    QString source_;
    QString destination_;
    quorvex::StreamSettings settings_;
    std::atomic<bool> cancelled_{false};
    std::atomic<std::uint64_t> done_{0};
    std::atomic<std::uint64_t> total_{0};
};
