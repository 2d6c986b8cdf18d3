#pragma once

#include "core/records/framing.h"
#include "core/records/layout.h"
#include "ui/records/mapped_file.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A data file mapped into memory with the place of each of its records. Fixed-length records are
// found by arithmetic and need no index. Other framings are indexed by a RecordIndexer, in
// batches, so that the rows can be shown while the rest of the file is still being read; the
// index keeps only where every CHECKPOINT_EVERY-th record begins, and a record is found by walking
// its descriptors from there, the last group walked kept for the next look.
class RecordFile {
public:
    static constexpr std::uint64_t CHECKPOINT_EVERY = 64;

    // Where a walk of the descriptors resumes: at the record's first descriptor, with what is left
    // of the block it is in (0 when a block descriptor comes first).
    struct Checkpoint {
        std::uint64_t at;
        std::uint64_t block_left;
    };

    // What an indexer found since the last batch: how many records, and the checkpoints among
    // them, of the records counted from 0 whose number is a multiple of CHECKPOINT_EVERY.
    struct Batch {
        std::uint64_t records = 0;
        std::vector<Checkpoint> checkpoints;
    };

    RecordFile();
    RecordFile(RecordFile&&) noexcept;
    RecordFile& operator=(RecordFile&&) noexcept;
    ~RecordFile();

    // Maps the file; on failure `error` says which path and why. An empty file maps to no bytes.
    [[nodiscard]] bool open(const QString& path, QString& error);

    [[nodiscard]] const QString& path() const noexcept { return path_; }
    [[nodiscard]] std::string_view bytes() const noexcept { return bytes_; }
    // Whether another program truncated the file since it was opened: the bytes past some point
    // then read as zeros, and the file must be opened again.
    [[nodiscard]] bool lost() const noexcept { return map_.lost(); }

    // Records of `length` bytes; a last record cut short counts as one.
    void set_fixed(std::size_t length);
    // No records.
    void clear();
    // No records until batches come from an indexer given the same framing, length, layout and
    // record, whose checkpoints are walked in the same way.
    void set_indexed(quorvex::records::Framing framing, std::size_t length,
                     std::shared_ptr<const quorvex::records::Layout> layout, std::uint32_t record);
    void append(Batch&& batch);

    [[nodiscard]] std::uint64_t count() const noexcept;

    // Of a record below count(); safe from several threads as long as no append runs.
    [[nodiscard]] std::uint64_t offset(std::uint64_t index) const;
    // The record's bytes; a spanned record is put together in `scratch`.
    [[nodiscard]] std::string_view record(std::uint64_t index, std::string& scratch) const;

private:
    // One run of a record's bytes in the file: a spanned record's segments lie apart.
    struct Segment {
        std::uint64_t offset;
        std::uint32_t length;
    };
    struct Walker;
    struct Group;

    // Makes the group of the record at `index` the one kept; the caller holds its lock.
    void _walk(std::uint64_t index) const;

    QString path_;
    MappedFile map_;
    std::string_view bytes_;
    std::size_t fixed_ = 0;
    std::unique_ptr<Walker> walker_;
    std::uint64_t count_ = 0;
    std::vector<Checkpoint> checkpoints_;
    std::unique_ptr<Group> group_;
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
