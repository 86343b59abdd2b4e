/*
 * Maps the stream's typed reasons to status texts, which today are the reasons' own fixed
 * sentences converted to QString. The functions are stateless and share one conversion helper.
 */
#include "app/presentation/StreamStatusText.h"

#include "core/stream/NLOSStreamEvent.h"

#include <string_view>

namespace skelda {
namespace {

// A string_view need not end in a null, so the length is passed along; reading up to a terminator
// could run past the text.
QString fixed(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

QString failClosedStatusText(const FailClosedReason& reason) {
    switch (reason.kind()) {
    case FailClosedReason::Kind::messageRejected:
    case FailClosedReason::Kind::processingFailed:
    case FailClosedReason::Kind::frameWentStale:
    case FailClosedReason::Kind::frameExpired:
    case FailClosedReason::Kind::nonUtf8Frame:
    case FailClosedReason::Kind::acknowledgementTimedOut:
    case FailClosedReason::Kind::sessionExpired:
    case FailClosedReason::Kind::flooded:
    case FailClosedReason::Kind::streamEnded:
        // The evidence banner reads "STALE" from these sentences ("stale", "expired").
        return fixed(reason.description());
    }
    return fixed(reason.description());
}

QString disconnectedStatusText() {
    return fixed(NLOSStreamEvent::disconnectedMessage);
}

QString streamFailureText(const StreamFailureReason& reason) {
    return fixed(reason.description());
}

} // namespace skelda
