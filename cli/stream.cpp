#include "cli/stream.h"

#include "cli/ebcdic.h"
#include "cli/failure.h"
#include "core/conversion.h"
#include "core/hex.h"
#include "core/transcoder.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <utility>

namespace quorvex::cli {
namespace {

// A record descriptor word: a big-endian length that counts the word itself, then two zeros.
constexpr std::size_t RDW_SIZE = 4;
constexpr std::size_t RDW_MAX_DATA = 0xFFFF - RDW_SIZE;

// Swaps what was appended to `out` since construction, also when a failure unwinds.
class SwapAppended {
public:
    SwapAppended(bool on, Bytes& out)
        : on_(on)
        , out_(out)
        , from_(out.size()) {}
    SwapAppended(const SwapAppended&) = delete;
    SwapAppended& operator=(const SwapAppended&) = delete;
    ~SwapAppended() {
        if (on_)
            swap_lf_nl(out_.data() + from_, out_.size() - from_);
    }

private:
    bool on_;
    Bytes& out_;
    std::size_t from_;
};

std::string ends_inside(std::uint64_t record_offset, std::size_t missing, std::size_t length) {
    return "the input ends inside the record at offset " + std::to_string(record_offset) + ": " +
           std::to_string(missing) + " of its " + std::to_string(length) + " bytes are missing";
}

Transcoder make_transcoder(const Settings& s) {
    return s.to_target ? Transcoder::ebcdic_to_target(s.codepage, s.target, s.errors)
                       : Transcoder::source_to_ebcdic(s.target, s.codepage, s.errors);
}

// One stream of bytes in, one out, no records.
class Plain {
public:
    explicit Plain(const Settings& s)
        : t_(make_transcoder(s))
        , swap_in_(s.swap_lf_nl && s.to_target)
        , swap_out_(s.swap_lf_nl && !s.to_target) {}

    std::size_t chunk(char* data, std::size_t n, Bytes& out) {
        if (swap_in_)
            swap_lf_nl(data, n);
        SwapAppended guard(swap_out_, out);
        t_.feed({data, n}, out);
        return n;
    }
    bool end(Bytes& out) {
        SwapAppended guard(swap_out_, out);
        t_.finish(out);
        return true;
    }

private:
    Transcoder t_;
    bool swap_in_;
    bool swap_out_;
};

// EBCDIC records to lines: the record's text, then a line feed (0x0A in every target).
class RecordsToLines {
public:
    explicit RecordsToLines(const Settings& s)
        : t_(make_transcoder(s))
        , swap_(s.swap_lf_nl) {}

protected:
    void feed(char* data, std::size_t n, Bytes& out) {
        if (swap_)
            swap_lf_nl(data, n);
        t_.feed({data, n}, out);
    }
    // Once an encode failure has stopped the output (finish() reports it), the line feeds stop
    // too.
    void end_record(Bytes& out) {
        if (!t_.stopped())
            out.push_back('\n');
    }
    void finish(Bytes& out) { t_.finish(out); }

private:
    Transcoder t_;
    bool swap_;
};

class FixedToLines : RecordsToLines {
public:
    FixedToLines(const Settings& s, std::string input)
        : RecordsToLines(s)
        , length_(s.record_length)
        , input_(std::move(input)) {}

    std::size_t chunk(char* data, std::size_t n, Bytes& out) {
        const std::size_t all = n;
        while (n > 0) {
            const std::size_t take = std::min(length_ - in_record_, n);
            feed(data, take, out);
            data += take;
            n -= take;
            offset_ += take;
            in_record_ += take;
            if (in_record_ == length_) {
                in_record_ = 0;
                end_record(out);
            }
        }
        return all;
    }
    bool end(Bytes& out) {
        finish(out);
        if (in_record_ > 0)
            throw record_failure(input_,
                                 ends_inside(offset_ - in_record_, length_ - in_record_, length_));
        return true;
    }

private:
    std::size_t length_;
    std::string input_;
    std::uint64_t offset_ = 0;
    std::size_t in_record_ = 0;
};

class RdwToLines : RecordsToLines {
public:
    RdwToLines(const Settings& s, std::string input)
        : RecordsToLines(s)
        , input_(std::move(input)) {}

    std::size_t chunk(char* data, std::size_t n, Bytes& out) {
        const std::size_t all = n;
        while (n > 0) {
            std::size_t take;
            if (in_data_) {
                take = std::min(left_, n);
                feed(data, take, out);
                left_ -= take;
            } else {
                if (have_ == 0)
                    record_offset_ = offset_;
                take = std::min(RDW_SIZE - have_, n);
                std::copy(data, data + take, rdw_.begin() + static_cast<std::ptrdiff_t>(have_));
                have_ += take;
                if (have_ == RDW_SIZE) {
                    have_ = 0;
                    left_ = data_length();
                    in_data_ = true;
                }
            }
            data += take;
            n -= take;
            offset_ += take;
            if (in_data_ && left_ == 0) {
                in_data_ = false;
                end_record(out);
            }
        }
        return all;
    }
    bool end(Bytes& out) {
        finish(out);
        if (have_ > 0)
            throw record_failure(input_,
                                 "the input ends inside the record descriptor word at offset " +
                                     std::to_string(record_offset_));
        if (in_data_)
            throw record_failure(input_, ends_inside(record_offset_, left_, length()));
        return true;
    }

private:
    [[nodiscard]] std::size_t length() const {
        return static_cast<std::size_t>(static_cast<unsigned char>(rdw_[0])) << 8 |
               static_cast<unsigned char>(rdw_[1]);
    }
    std::size_t data_length() const {
        const auto malformed = [&](const char* why) {
            return record_failure(input_, "malformed record descriptor word " +
                                              to_hex({rdw_.data(), RDW_SIZE}) + " at offset " +
                                              std::to_string(record_offset_) + ": " + why);
        };
        if (length() < RDW_SIZE)
            throw malformed("its length is less than 4");
        if (rdw_[2] != 0 || rdw_[3] != 0)
            throw malformed("its last two bytes are not zero");
        return length() - RDW_SIZE;
    }

    std::string input_;
    std::uint64_t offset_ = 0;
    std::uint64_t record_offset_ = 0;
    std::array<char, RDW_SIZE> rdw_{};
    std::size_t have_ = 0; // bytes of the descriptor word read so far
    bool in_data_ = false;
    std::size_t left_ = 0; // data bytes of the record still to come
};

// Lines to EBCDIC records: fixed ones padded with spaces, or variable ones behind a descriptor
// word. Each line is fed with its line feed, so that the transcoder's positions stay those of the
// input; the line feed comes out as EBCDIC 0x25 and is dropped. Memory stays bounded for any
// record length: a fixed record longer than a piece goes out in pieces, and so does its padding.
class LinesToRecords {
public:
    LinesToRecords(const Settings& s, std::string input)
        : t_(make_transcoder(s))
        , swap_(s.swap_lf_nl)
        , fixed_(s.record_length)
        , limit_(s.rdw ? RDW_MAX_DATA : s.record_length)
        , input_(std::move(input)) {}

    // Stops after a record once `out` holds a piece's worth: padding short lines to long records
    // would otherwise multiply a piece many times over.
    std::size_t chunk(char* data, std::size_t n, Bytes& out) {
        std::string_view rest(data, n);
        while (!rest.empty() && pad(out)) {
            const std::size_t lf = rest.find('\n');
            const std::string_view piece = rest.substr(0, lf == rest.npos ? rest.npos : lf + 1);
            rest.remove_prefix(piece.size());
            in_line_ = true;
            t_.feed(piece, record_);
            if (lf == std::string_view::npos) {
                if (streamed_ + record_.size() > limit_)
                    throw too_long();
                if (fixed_ > 0 && record_.size() >= CHUNK)
                    put_part(out);
                continue;
            }
            // Only an encode failure, which finish() reports, stops the line feed coming out.
            if (!t_.stopped()) {
                record_.pop_back();
                put_record(out);
            }
            record_.clear();
            streamed_ = 0;
            in_line_ = false;
            ++line_;
        }
        return n - rest.size();
    }
    // True once all is written; called again until then.
    bool end(Bytes& out) {
        if (!ended_) {
            ended_ = true;
            t_.finish(record_);
            if (in_line_)
                put_record(out);
        }
        return pad(out);
    }

private:
    void put_part(Bytes& out) {
        if (swap_)
            swap_lf_nl(record_.data(), record_.size());
        out += record_;
        streamed_ += record_.size();
        record_.clear();
    }
    void put_record(Bytes& out) {
        const std::uint64_t length = streamed_ + record_.size();
        if (length > limit_)
            throw too_long();
        if (fixed_ > 0) {
            put_part(out);
            padding_ = fixed_ - length;
            pad(out);
        } else {
            out.push_back(static_cast<char>((length + RDW_SIZE) >> 8));
            out.push_back(static_cast<char>((length + RDW_SIZE) & 0xFF));
            out.append(2, '\0');
            put_part(out);
        }
    }
    // Adds padding up to a piece's worth; true when none is left and `out` has room.
    bool pad(Bytes& out) {
        const std::size_t room = out.size() < CHUNK ? CHUNK - out.size() : 0;
        const auto now = static_cast<std::size_t>(std::min<std::uint64_t>(padding_, room));
        out.append(now, EBCDIC_SPACE);
        padding_ -= now;
        return padding_ == 0 && out.size() < CHUNK;
    }
    [[nodiscard]] Failure too_long() const {
        return record_failure(input_, "line " + std::to_string(line_) +
                                          (fixed_ > 0 ? " does not fit in a record of "
                                                      : " does not fit in a variable-length "
                                                        "record, which holds at most ") +
                                          std::to_string(limit_) + " bytes");
    }

    Transcoder t_;
    bool swap_;
    std::size_t fixed_;
    std::size_t limit_;
    std::string input_;
    Bytes record_;
    std::uint64_t streamed_ = 0; // bytes of the current record written already
    std::uint64_t padding_ = 0;  // spaces still owed to the last record
    std::uint64_t line_ = 1;
    bool in_line_ = false;
    bool ended_ = false;
};

// A layout's chunk() converts the start of what it is given and returns how much it took; end()
// converts what is still held, and is called until it returns true. Each step's bytes are written,
// also when it fails: standard output then holds every byte converted before the failure.
template <typename Layout>
void run(Input& in, Output& out, Progress& progress, Layout layout) {
    std::string buffer(CHUNK, '\0');
    Bytes converted;
    const auto step = [&](auto&& action) {
        converted.clear();
        try {
            action();
        } catch (...) {
            out.write(converted);
            throw;
        }
        out.write(converted);
    };
    for (;;) {
        const std::size_t n = in.read(buffer.data(), buffer.size());
        if (n == 0)
            break;
        std::size_t done = 0;
        while (done < n)
            step([&] { done += layout.chunk(buffer.data() + done, n - done, converted); });
        progress.advance(n);
    }
    for (bool ended = false; !ended;)
        step([&] { ended = layout.end(converted); });
}

} // namespace

void convert(Input& in, Output& out, const Settings& settings, Progress& progress) {
    if (!settings.to_target && (settings.record_length > 0 || settings.rdw))
        run(in, out, progress, LinesToRecords(settings, in.name()));
    else if (settings.record_length > 0)
        run(in, out, progress, FixedToLines(settings, in.name()));
    else if (settings.rdw)
        run(in, out, progress, RdwToLines(settings, in.name()));
    else
        run(in, out, progress, Plain(settings));
}

void dump(Input& in, Output& out, Progress& progress) {
    // The core counts offsets from 0 in each piece; a piece of whole lines only needs its
    // offset column rewritten to read like the dump of the whole input.
    static_assert(CHUNK % 16 == 0);
    std::string buffer(CHUNK, '\0');
    std::string text;
    std::uint64_t base = 0;
    for (;;) {
        const std::size_t n = in.read_full(buffer.data(), buffer.size());
        if (n == 0)
            break;
        const std::string piece = hexdump({buffer.data(), n});
        text.clear();
        if (base > 0)
            text.push_back('\n');
        for (std::size_t at = 0, line = 0; at < piece.size(); ++line) {
            std::size_t end = piece.find('\n', at);
            if (end == std::string::npos)
                end = piece.size();
            char offset[24];
            const int digits = std::snprintf(offset, sizeof offset, "%08llX",
                                             static_cast<unsigned long long>(base + 16 * line));
            text.append(offset, static_cast<std::size_t>(digits));
            text.append(piece, at + 8, end - at - 8);
            if (end < piece.size())
                text.push_back('\n');
            at = end + 1;
        }
        out.write(text);
        base += n;
        progress.advance(n);
    }
    if (base > 0)
        out.write("\n");
}

} // namespace quorvex::cli
