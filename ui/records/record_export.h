#pragma once

#include "core/records/framing.h"
#include "core/records/layout.h"
#include "core/records/writer.h"
#include "ui/records/record_numbers.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// Writes a data file's records as JSON lines or CSV through the records engine, on a worker
// thread, into the destination's atomic writer: the same bytes as the command line's
// --copybook for the same file, copybook and settings.
class RecordExport {
public:
    enum class Outcome { done, cancelled, failed };

    struct Result {
        Outcome outcome = Outcome::done;
        QString message;
        std::uint64_t records = 0;
        std::vector<quorvex::records::FieldCount> counts;
    };

    struct Settings {
        std::shared_ptr<const quorvex::records::Layout> layout;
        std::uint32_t record = 0;
        quorvex::records::WriterOptions options;
        quorvex::records::Framing framing = quorvex::records::Framing::fixed;
        std::size_t length = 0; // fixed records' length, 0 for the copybook's
        bool measured = false;  // fixed records as long as DEPENDING ON makes each
        // The indexes of the records to write, null for every record.
        std::shared_ptr<const RecordNumbers> only;
    };

    RecordExport(QString source, QString destination, Settings settings);

    // Runs on the calling thread. A cancel or a failure leaves the destination as it was.
    [[nodiscard]] Result run();

    void cancel() noexcept { cancelled_.store(true, std::memory_order_relaxed); }
    [[nodiscard]] std::uint64_t done() const noexcept {
        return done_.load(std::memory_order_relaxed);
    }
    [[nodiscard]] std::uint64_t total() const noexcept {
        return total_.load(std::memory_order_relaxed);
    }
    [[nodiscard]] const QString& destination() const noexcept { return destination_; }

private:
    QString source_;
    QString destination_;
    Settings settings_;
    std::atomic<bool> cancelled_{false};
    std::atomic<std::uint64_t> done_{0};
    std::atomic<std::uint64_t> total_{0};
};
