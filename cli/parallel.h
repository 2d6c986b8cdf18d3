#pragma once

#include "cli/io.h"
#include "cli/plan.h"
#include "cli/progress.h"
#include "cli/settings.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::cli {

// A regular file mapped into memory for reading. Failures throw io_failure.
class MappedInput {
public:
    explicit MappedInput(const std::string& path);
    // The file that `in` reads, from where its reading began: standard input redirected from a
    // regular file has no name to open.
    explicit MappedInput(const Input& in);
    MappedInput(const MappedInput&) = delete;
    MappedInput& operator=(const MappedInput&) = delete;
    ~MappedInput();

    [[nodiscard]] std::string_view bytes() const noexcept { return {data_, size_}; }
    [[nodiscard]] const std::string& name() const noexcept { return name_; }
    // Throws the I/O failure of a file whose size is no longer the one it had when mapped.
    void check_unchanged() const;
    // Unmaps the whole pages of [offset, offset + length) on the calling thread, which saves the
    // end unmapping them all on one; they come back when read again.
    void release(std::uint64_t offset, std::uint64_t length) const;

private:
    void map(std::uint64_t start);

    std::string name_;
    int fd_ = -1;
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::uint64_t start_ = 0;
    std::size_t skew_ = 0; // the bytes mapped before start_, from the page it lies in
};

// Where the layout of `settings` lets an input be cut.
[[nodiscard]] records::Cut cut_for(const Settings& settings);

// `wanted` ranges of the input at places where `settings` lets it be cut. Throws the conversion's
// failure when the records break at the start (broken_start).
[[nodiscard]] std::vector<Range> plan_for(const MappedInput& in, const Settings& settings,
                                          std::size_t wanted, unsigned threads);

// Converts the range [offset, offset + length) of `in` exactly as the whole input's conversion
// converts it, its failures naming places in the whole input. Throws what convert() throws, and a
// usage RunError for a range that does not start and end at safe places.
void convert_range(const MappedInput& in, std::uint64_t offset, std::uint64_t length,
                   const Settings& settings, const std::function<void(std::string_view)>& write,
                   Progress& progress);

// Where the whole output of convert_parallel goes: `resize` fixes its length, `write_at` puts
// bytes at an offset; both may be called from several threads at once.
struct PlacedOutput {
    std::function<void(std::uint64_t)> resize;
    std::function<void(std::string_view, std::uint64_t)> write_at;
};

// Converts `in` as one sequential conversion would, with up to `jobs` workers on ranges of it:
// the same bytes, and on failure the same message, which is thrown.
void convert_parallel(const MappedInput& in, const PlacedOutput& out, const Settings& settings,
                      unsigned jobs, Progress& progress);

} // namespace quorvex::cli
