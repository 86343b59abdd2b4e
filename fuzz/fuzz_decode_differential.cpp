// The one-pass decoder against the DOM decoder it replaces: the same verdict, error and record for
// every message, both operations, at the message's own clock and at the edges of its time window.

#include "core/TrackEnvelopeDecoder.h"
#include "fuzz/DomEnvelopeDecoder.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzInvariants.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

using namespace skelda;
using namespace skelda::fuzz;

namespace {

template <class A, class B> std::string describe(const Expected<A, NLOSValidationError>& r, const B&) {
    return r ? std::string("accepted") : std::string(r.error().caseName()) + " " + r.error().fieldPath();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [nowUnixMs, message] = splitTimedMessage(data, size);
    const TrackEnvelopeDecoder decoder;
    for (const std::uint64_t t : {nowUnixMs, std::uint64_t{0}, std::uint64_t{1'700'000'000'000},
                                  std::numeric_limits<std::uint64_t>::max()}) {
        const auto onePass = decoder.decode(message, t);
        const auto dom = domDecode(message, t);
        const bool same = onePass.has_value() == dom.has_value() &&
                          (onePass ? onePass->value() == *dom : onePass.error() == dom.error());
        if (!same) {
            std::fprintf(stderr, "decode at %llu: one pass %s, DOM %s\n", static_cast<unsigned long long>(t),
                         describe(onePass, 0).c_str(), describe(dom, 0).c_str());
        }
        SKELDA_FUZZ_CHECK(same);
        if (dom) {
            // The edges of its window, where a wrong reading of a timestamp shows.
            for (const std::uint64_t edge : {dom->expiresAtUnixMs, dom->expiresAtUnixMs - 1,
                                             dom->capturedAtUnixMs - 1'001, dom->capturedAtUnixMs - 1'000}) {
                const auto a = decoder.decode(message, edge);
                const auto b = domDecode(message, edge);
                SKELDA_FUZZ_CHECK(a.has_value() == b.has_value() && (a ? a->value() == *b : a.error() == b.error()));
            }
        }
        const auto onePassAck = decoder.decodeAuthenticated(message, t);
        const auto domAck = domDecodeAuthenticated(message, t);
        if (onePassAck != domAck) {
            std::fprintf(stderr, "decodeAuthenticated at %llu: one pass %s, DOM %s\n",
                         static_cast<unsigned long long>(t), describe(onePassAck, 0).c_str(),
                         describe(domAck, 0).c_str());
        }
        SKELDA_FUZZ_CHECK(onePassAck == domAck);
    }
    return 0;
}
