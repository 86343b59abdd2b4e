// Acknowledgement decoding: the reference's answer where the wire format fixes one; an accepted
// acknowledgement is of the right schema and session form and expires after now, within
// 3,601,000 ms; a refusal is one fixed error; decoding is deterministic.

#include "core/wire/TrackEnvelopeDecoder.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzInvariants.h"
#include "fuzz/ReferenceDecoder.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using namespace skelda;
using namespace skelda::fuzz;

namespace {

// The invariants run on each decoder result. The comparison with the reference runs only when the
// reading gives an outcome, so an indeterminate message still tests everything else.
void checkAt(const TrackEnvelopeDecoder& decoder, std::string_view message, std::uint64_t nowUnixMs,
             const ReferenceReading<NLOSAuthenticatedSession>& reading) {
    const auto result = decoder.decodeAuthenticated(message, nowUnixMs);
    SKELDA_FUZZ_CHECK(result == decoder.decodeAuthenticated(message, nowUnixMs));
    if (result) {
        SKELDA_FUZZ_CHECK(result->schema == TrackEnvelopeDecoder::authenticatedSchema);
        SKELDA_FUZZ_CHECK(isBoundedIdentifier(result->sessionId));
        SKELDA_FUZZ_CHECK(result->expiresAtUnixMs > nowUnixMs);
        // Relies on the check above: with an expiry before now, this unsigned difference would
        // wrap to a huge value.
        SKELDA_FUZZ_CHECK(result->expiresAtUnixMs - nowUnixMs <= 3'601'000);
        SKELDA_FUZZ_CHECK(result->expiresAtUnixMs <= TrackEnvelopeDecoder::maximumInteroperableSequence);
    } else {
        checkErrorShape(result.error(), message.size(), ErrorSource::decodeAuthenticated);
    }
    // The outcome function takes its reading by value, so this const one is copied and can serve
    // the next time too.
    if (const auto expected = expectedAuthenticatedOutcome(reading, nowUnixMs)) {
        const bool agrees = result == *expected;
        if (!agrees) {
            // The temporary strings live until the fprintf call ends, which keeps their c_str()
            // pointers valid.
            std::fprintf(stderr, "at now=%llu decoder: %s %s, reference: %s %s\n",
                         static_cast<unsigned long long>(nowUnixMs),
                         result ? "accepted" : std::string(result.error().caseName()).c_str(),
                         result ? "" : result.error().fieldPath().c_str(),
                         *expected ? "accepted" : std::string(expected->error().caseName()).c_str(),
                         *expected ? "" : expected->error().fieldPath().c_str());
        }
        SKELDA_FUZZ_CHECK(agrees);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [nowUnixMs, message] = splitTimedMessage(data, size);
    const TrackEnvelopeDecoder decoder;
    const auto reading = readAuthenticatedReference(message);

    // At the largest 64-bit time no expiry can lie after now, so an acceptance there breaks the
    // expiry check in checkAt.
    std::vector<std::uint64_t> times = {nowUnixMs, 0, referenceNowUnixMs,
                                        TrackEnvelopeDecoder::maximumInteroperableSequence,
                                        std::numeric_limits<std::uint64_t>::max()};
    if (reading.kind == ReferenceReading<NLOSAuthenticatedSession>::Kind::wellFormed) {
        // Stale from the expiry instant on; the longest accepted remaining life is 3,601,000 ms.
        const std::uint64_t expires = reading.record.expiresAtUnixMs;
        times.push_back(expires);
        // An expiry of 0 would wrap here to the largest 64-bit value, a time already in the list.
        times.push_back(expires - 1);
        // For an expiry of 10,000,000 these two times are 6,399,000, with exactly 3,601,000 ms
        // left, and 6,398,999, with one ms too many. Smaller expiries use 0 instead of wrapping.
        times.push_back(expires >= 3'601'000 ? expires - 3'601'000 : 0);
        times.push_back(expires >= 3'601'001 ? expires - 3'601'001 : 0);
    }
    for (const std::uint64_t t : times) {
        checkAt(decoder, message, t, reading);
    }
    return 0;
}
