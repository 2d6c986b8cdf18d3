#pragma once

#include "core/conversion.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace quorvex {

namespace detail {
struct TranscoderState;
}

// Byte-to-byte conversion in chunks: EBCDIC to a target encoding, or a source encoding to EBCDIC,
// giving exactly the bytes and failure messages of ebcdic_to_text and text_to_ebcdic. Input may
// be cut anywhere; a split UTF-8 sequence and the absolute positions carry across chunks.
//
// A decode failure is thrown by the feed that reaches it. Because the whole-buffer functions decode
// everything before they encode, an encode failure is only thrown by finish(), once the rest of the
// input has been checked for decode failures; output stops at the character that failed.
class Transcoder {
public:
    // The error mode, or its name in ERROR_MODES.
    [[nodiscard]] static Transcoder ebcdic_to_target(std::string_view ebcdic_codec,
                                                     std::string_view target_encoding,
                                                     ErrorMode errors);
    [[nodiscard]] static Transcoder ebcdic_to_target(std::string_view ebcdic_codec,
                                                     std::string_view target_encoding,
                                                     std::string_view errors);
    [[nodiscard]] static Transcoder source_to_ebcdic(std::string_view source_encoding,
                                                     std::string_view ebcdic_codec,
                                                     ErrorMode errors);
    [[nodiscard]] static Transcoder source_to_ebcdic(std::string_view source_encoding,
                                                     std::string_view ebcdic_codec,
                                                     std::string_view errors);

    Transcoder(Transcoder&&) noexcept;
    Transcoder& operator=(Transcoder&&) noexcept;
    ~Transcoder();

    // Appends the converted bytes of `chunk` to `out`.
    void feed(std::string_view chunk, Bytes& out);
    // Ends the input; appends what a pending sequence gives and throws a failure still held.
    void finish(Bytes& out);
    // Ends a record of a mixed page, which starts again in single bytes: a source record must not
    // end inside a character or a run of pairs, and a target record shifts back in.
    void end_record(Bytes& out);

    // For a piece cut from a larger input at a character boundary: failures give positions in the
    // whole, as if `position` bytes holding `characters` characters had been fed first. Call
    // before the first feed.
    void start_at(std::uint64_t position, std::uint64_t characters) noexcept;

    // Bytes of input consumed so far.
    [[nodiscard]] std::uint64_t position() const noexcept;
    // Whether an encode failure (or an unsupported target) has stopped the output; the rest of
    // the input is only checked, and finish() will throw.
    [[nodiscard]] bool stopped() const noexcept;
    // The most bytes that converting `input_size` bytes in one feed can need, for reserving.
    [[nodiscard]] std::size_t max_output(std::size_t input_size) const noexcept;

private:
    explicit Transcoder(std::unique_ptr<detail::TranscoderState> state);
    std::unique_ptr<detail::TranscoderState> state_;
};

} // namespace quorvex
