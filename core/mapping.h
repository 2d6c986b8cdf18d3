#pragma once

#include <cstddef>
#include <string_view>

// A file mapped into memory loses the pages past its end when another program truncates it, and
// touching one of them raises SIGBUS. A range watched here survives that: one handler for the
// whole process, installed with the first watch, finds the range the fault is in and does what it
// was watched for. A fault anywhere else goes to the handler there was before, or ends the program
// as it always did. Where there are no such signals, a mapped file cannot be truncated either, and
// nothing is watched.
namespace quorvex {

// A lost page ends the program: `before_exit` (if any, async-signal-safe) runs, `message` and a
// newline go to standard error, and the program exits with `status`. For a run whose output must
// not pass for complete. Only the first of several threads that fault at once speaks.
void watch_mapping_or_exit(const void* begin, std::size_t size, std::string_view message,
                           int status, void (*before_exit)() noexcept = nullptr);

// A lost page, and the rest of the range after it, read as zeros from then on; the range counts as
// lost and lost_mapping_fd() turns readable. For a read-only mapping whose reader goes on and then
// says what happened; safe on any thread.
void watch_mapping_or_zeros(const void* begin, std::size_t size);

// Whether the range watched from `begin` with zeros has lost a page.
[[nodiscard]] bool mapping_lost(const void* begin) noexcept;

// Readable once a range watched with zeros has lost a page since the last drain_lost_mappings();
// -1 where nothing can be watched.
[[nodiscard]] int lost_mapping_fd();
void drain_lost_mappings() noexcept;

// Before the range is unmapped.
void unwatch_mapping(const void* begin) noexcept;

} // namespace quorvex
