#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex::cli {

// "-" names standard input and standard output; messages call them by those words.
inline constexpr std::string_view STANDARD_STREAM = "-";

// How messages name an input path.
[[nodiscard]] std::string input_name(const std::string& path);

// A file or standard input, read in pieces. Failures throw io_failure.
class Input {
public:
    explicit Input(const std::string& path);
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    ~Input();

    // Some bytes, 0 only at the end; a pipe gives what it holds so far.
    [[nodiscard]] std::size_t read(char* buffer, std::size_t size);
    // `size` bytes unless the end comes first.
    [[nodiscard]] std::size_t read_full(char* buffer, std::size_t size);

    [[nodiscard]] const std::string& name() const noexcept { return name_; }
    // Known for a regular file only.
    [[nodiscard]] std::optional<std::uint64_t> size() const noexcept { return size_; }

private:
    std::string name_;
    int fd_ = 0;
    std::optional<std::uint64_t> size_;
};

// Standard output, or a file that appears only on commit(): the bytes go to a temporary file in
// the same folder, renamed over the destination at the end, so a failure leaves no partial file.
// A destination that is no regular file (/dev/null, a FIFO) is written directly.
class Output {
public:
    explicit Output(const std::string& path);
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output(); // removes the temporary file unless committed

    void write(std::string_view bytes);
    // A new file, unlike standard output or a device, also takes bytes at any offset, from
    // several threads at once.
    [[nodiscard]] bool placeable() const noexcept { return !temp_.empty(); }
    void resize(std::uint64_t size);
    void write_at(std::string_view bytes, std::uint64_t offset);
    void commit();

    [[nodiscard]] const std::string& name() const noexcept { return name_; }
    [[nodiscard]] std::uint64_t written() const noexcept { return written_; }

private:
    std::string name_;
    std::string temp_;
    int fd_ = 1;
    bool owned_ = false;
    std::uint64_t written_ = 0;
};

} // namespace quorvex::cli
