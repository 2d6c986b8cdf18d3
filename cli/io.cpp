#include "cli/io.h"

#include "cli/failure.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvex::cli {
namespace {

// The temporary file being written, so that Ctrl-C or a kill does not leave it behind. One output
// is open at a time; the handler only uses async-signal-safe calls.
char pending_temp[4096];
volatile std::sig_atomic_t has_pending = 0;

extern "C" void remove_pending_and_die(int signal_number) {
    if (has_pending)
        ::unlink(pending_temp);
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

void watch(const std::string& temp) {
    static const bool installed = [] {
        for (const int signal_number : {SIGINT, SIGTERM, SIGHUP})
            ::signal(signal_number, remove_pending_and_die);
        return true;
    }();
    (void)installed;
    if (temp.size() < sizeof pending_temp) {
        has_pending = 0;
        std::memcpy(pending_temp, temp.c_str(), temp.size() + 1);
        has_pending = 1;
    }
}

void unwatch() {
    has_pending = 0;
}

} // namespace

std::string input_name(const std::string& path) {
    return path == STANDARD_STREAM ? "standard input" : path;
}

Input::Input(const std::string& path)
    : name_(input_name(path)) {
    if (path != STANDARD_STREAM) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0)
            throw io_failure(name_, errno);
    }
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
        size_ = static_cast<std::uint64_t>(st.st_size);
        ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
}

Input::~Input() {
    if (fd_ != 0)
        ::close(fd_);
}

std::size_t Input::read(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, size);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            throw io_failure(name_, errno);
    }
}

std::size_t Input::read_full(char* buffer, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const std::size_t n = read(buffer + got, size - got);
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

Output::Output(const std::string& path)
    : name_(path == STANDARD_STREAM ? "standard output" : path) {
    if (path == STANDARD_STREAM)
        return;
    owned_ = true;
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode))
        throw io_failure(name_, EISDIR);
    if (exists && !S_ISREG(st.st_mode)) {
        // Renaming over a device or a FIFO would replace it instead of writing to it.
        fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0)
            throw io_failure(name_, errno);
        return;
    }
    const std::size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    temp_ = folder + "." + file + ".XXXXXX";
    fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
    if (fd_ < 0) {
        const int error = errno;
        temp_.clear();
        throw io_failure(name_, error);
    }
    watch(temp_);
    // mkostemp gives 0600; the file gets the mode it would have had if created directly, or
    // keeps the one of the file it replaces.
    mode_t mode = st.st_mode & 07777;
    if (!exists) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd_, mode);
}

Output::~Output() {
    if (owned_)
        ::close(fd_);
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        unwatch();
    }
}

void Output::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw io_failure(name_, errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
        written_ += static_cast<std::uint64_t>(n);
    }
}

void Output::resize(std::uint64_t size) {
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0)
        throw io_failure(name_, errno);
    // Blocks allocated up front: a full disk fails here, not halfway, and writers on several
    // threads then scale where they would otherwise wait on each other to allocate.
    if (size > 0 && ::fallocate(fd_, 0, 0, static_cast<off_t>(size)) != 0 && errno != EOPNOTSUPP)
        throw io_failure(name_, errno);
    written_ = size;
}

void Output::write_at(std::string_view bytes, std::uint64_t offset) {
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw io_failure(name_, errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
}

void Output::commit() {
    if (!owned_)
        return;
    owned_ = false;
    if (::close(fd_) != 0)
        throw io_failure(name_, errno);
    if (!temp_.empty()) {
        if (::rename(temp_.c_str(), name_.c_str()) != 0)
            throw io_failure(name_, errno);
        unwatch();
        temp_.clear();
    }
}

} // namespace quorvex::cli
