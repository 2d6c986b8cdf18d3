#pragma once

#include <cstddef>

namespace quorvex::detail {

// Asks the system to back a large buffer that is about to be written for the first time with
// huge pages, so that filling it costs a page fault per 2 MiB instead of per 4 KiB. Only advice:
// where it is not taken (another system, huge pages off) nothing changes.
void advise_fresh(void* data, std::size_t bytes) noexcept;

// Reserves room for `count` elements in an empty string that its result will fill.
template <typename String>
void reserve_fresh(String& s, std::size_t count) {
    s.reserve(count);
    advise_fresh(s.data(), count * sizeof(typename String::value_type));
}

} // namespace quorvex::detail
