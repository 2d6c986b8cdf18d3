#pragma once

#include "core/records/framing.h"
#include "core/records/layout.h"

#include <QFile>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A data file mapped into memory with the place of each of its records. Fixed-length records are
// found by arithmetic and need no index; other framings are indexed by a RecordIndexer, in
// batches, so that the rows can be shown while the rest of the file is still being read.
class RecordFile {
public:
    // One run of a spanned record's bytes in the file.
    struct Segment {
        std::uint64_t offset;
        std::uint32_t length;
    };

    // What an indexer found since the last batch.
    struct Batch {
        std::vector<std::uint64_t> offsets;
        std::vector<std::uint32_t> lengths;
        // Records whose bytes lie apart, by record index.
        std::vector<std::pair<std::uint64_t, std::vector<Segment>>> spanned;
    };

    // Maps the file; on failure `error` says which path and why. An empty file maps to no bytes.
    [[nodiscard]] bool open(const QString& path, QString& error);

    [[nodiscard]] const QString& path() const noexcept { return path_; }
    [[nodiscard]] std::string_view bytes() const noexcept { return bytes_; }

    // Records of `length` bytes; a last record cut short counts as one.
    void set_fixed(std::size_t length);
    // No records until batches come.
    void set_indexed();
    void append(Batch&& batch);

    [[nodiscard]] std::uint64_t count() const noexcept;
    [[nodiscard]] std::uint64_t offset(std::uint64_t index) const noexcept;
    // The record's bytes; a spanned record is put together in `scratch`.
    [[nodiscard]] std::string_view record(std::uint64_t index, std::string& scratch) const;

private:
    QString path_;
    std::unique_ptr<QFile> file_;
    std::string_view bytes_;
    std::size_t fixed_ = 0;
    std::vector<std::uint64_t> offsets_;
    std::vector<std::uint32_t> lengths_;
    std::vector<std::pair<std::uint64_t, std::vector<Segment>>> spanned_;
};

// Indexes a mapped file's records on a worker thread.
class RecordIndexer {
public:
    struct Result {
        bool cancelled = false;
        QString error; // why the records stop early, empty when the file ended where it should
        std::uint64_t records = 0;
        // Records outside the copybook's lengths: how many, and the first of them.
        std::uint64_t shorter = 0, longer = 0;
        std::uint64_t first_odd = 0; // record number
        std::size_t first_odd_length = 0;
    };

    using Publish = std::function<void(RecordFile::Batch&&)>;

    // `layout` and `record`: the copybook the records are measured by (fixed framing) and
    // compared with; none for plain records.
    RecordIndexer(std::string_view bytes, quorvex::records::Framing framing, std::size_t length,
                  std::shared_ptr<const quorvex::records::Layout> layout, std::uint32_t record);

    // Runs on the calling thread, handing batches to `publish` as it goes.
    [[nodiscard]] Result run(const Publish& publish);

    void cancel() noexcept { cancelled_.store(true, std::memory_order_relaxed); }
    // Bytes of the file read so far.
    [[nodiscard]] std::uint64_t done() const noexcept {
        return done_.load(std::memory_order_relaxed);
    }

private:
    std::string_view bytes_;
    quorvex::records::Framing framing_;
    std::size_t length_;
    std::shared_ptr<const quorvex::records::Layout> layout_;
    std::uint32_t record_;
    std::atomic<bool> cancelled_{false};
    std::atomic<std::uint64_t> done_{0};
};
