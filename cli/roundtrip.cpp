#include "cli/roundtrip.h"

#include "cli/stream.h"
#include "core/ebcdic.h"

#include <string>

namespace quorvex::cli {

TripVerdict roundtrip(Input& in, const Settings& s, Progress& progress) {
    RoundTrip trip = s.to_target ? RoundTrip::from_ebcdic(s.codepage, s.target, s.errors)
                                 : RoundTrip::from_text(s.target, s.codepage, s.errors);
    // --swap-lf-nl changes places on the EBCDIC side in both directions of the trip: from EBCDIC
    // it moves no byte, so the first difference stays where it is, and from text it leaves the
    // trip as it is.
    const bool swap = s.swap_lf_nl && s.to_target;
    std::string buffer(CHUNK, '\0');
    for (;;) {
        const std::size_t n = in.read(buffer.data(), buffer.size());
        if (n == 0)
            break;
        if (swap)
            swap_lf_nl(buffer.data(), n);
        trip.feed({buffer.data(), n});
        progress.advance(n);
    }
    return trip.finish();
}

} // namespace quorvex::cli
