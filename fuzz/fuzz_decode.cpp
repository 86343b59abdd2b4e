// Track envelope decoding: where the wire format fixes the answer it must be the reference's
// answer, at the input's own clock and at the time boundaries of the envelope; everywhere else the
// answer is still one fixed error or an envelope that keeps every rule. Decoding is deterministic
// and the size gate sits exactly at 262,144 bytes.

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

constexpr std::uint64_t latestInteroperable = TrackEnvelopeDecoder::maximumInteroperableSequence;

void reportMismatch(const Expected<ValidatedTrackEnvelope, NLOSValidationError>& actual,
                    const Expected<NLOSTrackEnvelope, NLOSValidationError>& expected,
                    std::uint64_t nowUnixMs) {
    const auto describe = [](bool accepted, const NLOSValidationError* error) {
        return accepted ? std::string("accepted") : std::string(error->caseName()) + " " + error->fieldPath();
    };
    std::fprintf(stderr, "at now=%llu decoder: %s, reference: %s\n",
                 static_cast<unsigned long long>(nowUnixMs),
                 describe(actual.has_value(), actual ? nullptr : &actual.error()).c_str(),
                 describe(expected.has_value(), expected ? nullptr : &expected.error()).c_str());
}

void checkAt(const TrackEnvelopeDecoder& decoder, std::string_view message, std::uint64_t nowUnixMs,
             const ReferenceReading<NLOSTrackEnvelope>& reading) {
    const auto result = decoder.decode(message, nowUnixMs);
    SKELDA_FUZZ_CHECK(result == decoder.decode(message, nowUnixMs));
    if (result) {
        checkAcceptedEnvelope(*result, nowUnixMs);
    } else {
        checkErrorShape(result.error(), message.size(), ErrorSource::decode);
    }
    if (const auto expected = expectedEnvelopeOutcome(reading, nowUnixMs)) {
        const bool agrees = result.has_value() == expected->has_value() &&
                            (result ? result->value() == **expected : result.error() == expected->error());
        if (!agrees) {
            reportMismatch(result, *expected, nowUnixMs);
        }
        SKELDA_FUZZ_CHECK(agrees);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [nowUnixMs, message] = splitTimedMessage(data, size);
    const TrackEnvelopeDecoder decoder;
    const auto reading = readEnvelopeReference(message);

    std::vector<std::uint64_t> times = {nowUnixMs, 0, referenceNowUnixMs, latestInteroperable,
                                        std::numeric_limits<std::uint64_t>::max()};
    if (reading.kind == ReferenceReading<NLOSTrackEnvelope>::Kind::wellFormed) {
        // The edges of the time window: last fresh instant, first stale one, and the skew limit.
        const auto& e = reading.record;
        times.push_back(e.expiresAtUnixMs);
        times.push_back(e.expiresAtUnixMs - 1);
        times.push_back(e.capturedAtUnixMs >= 1'000 ? e.capturedAtUnixMs - 1'000 : 0);
        times.push_back(e.capturedAtUnixMs >= 1'001 ? e.capturedAtUnixMs - 1'001 : 0);
    }
    for (const std::uint64_t t : times) {
        checkAt(decoder, message, t, reading);
    }

    // Trailing blanks are still JSON: an accepted message padded to the limit is accepted alike,
    // one byte more is refused before parsing.
    const auto accepted = decoder.decode(message, nowUnixMs);
    if (accepted && message.size() < TrackEnvelopeDecoder::maximumFrameBytes) {
        static std::string padded;
        padded.assign(message);
        padded.resize(TrackEnvelopeDecoder::maximumFrameBytes, ' ');
        SKELDA_FUZZ_CHECK(decoder.decode(padded, nowUnixMs) == accepted);
        padded.push_back(' ');
        const auto oversized = decoder.decode(padded, nowUnixMs);
        SKELDA_FUZZ_CHECK(!oversized &&
                          oversized.error() == NLOSValidationError::frameTooLarge(262'145, 262'144));
    }
    return 0;
}
