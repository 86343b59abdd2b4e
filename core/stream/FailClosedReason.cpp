/*
 * Turns a fail-closed reason into its fixed sentence and its case name, each by a switch over the
 * kind. The sentences come from StreamConnection or from a validation error, so the wording is not
 * repeated here. Neither switch has a default, which lets a compiler warn when a new kind is left
 * out.
 */
#include "core/stream/FailClosedReason.h"

#include "core/stream/StreamConnection.h"

namespace skelda {

std::string FailClosedReason::description() const {
    switch (kind_) {
    case Kind::messageRejected:
        // Dereferenced without a null check: only the messageRejected factory sets this kind, and
        // it always stores the error.
        return validationError()->errorDescription();
    case Kind::processingFailed:
        return std::string(StreamConnection::processingFailedMessage);
    case Kind::frameWentStale:
        return NLOSValidationError::staleFrame().errorDescription();
    case Kind::frameExpired:
        return StreamConnection::frameExpiredMessage(sessionId(), sequence_);
    case Kind::nonUtf8Frame:
        return std::string(StreamConnection::nonUtf8FrameMessage);
    case Kind::acknowledgementTimedOut:
        return std::string(StreamConnection::acknowledgementTimedOutMessage);
    case Kind::sessionExpired:
        return std::string(StreamConnection::sessionExpiredMessage);
    case Kind::flooded:
        return std::string(StreamConnection::floodedMessage);
    case Kind::streamEnded:
        // The transport's own reason is not part of this sentence; callers read it through
        // streamFailure().
        return std::string(StreamConnection::streamEndedMessage);
    }
    // Reached only if kind_ holds no named enumerator.
    return std::string(StreamConnection::processingFailedMessage);
}

std::string_view FailClosedReason::caseName() const noexcept {
    switch (kind_) {
    case Kind::messageRejected:
        return "messageRejected";
    case Kind::processingFailed:
        return "processingFailed";
    case Kind::frameWentStale:
        return "frameWentStale";
    case Kind::frameExpired:
        return "frameExpired";
    case Kind::nonUtf8Frame:
        return "nonUtf8Frame";
    case Kind::acknowledgementTimedOut:
        return "acknowledgementTimedOut";
    case Kind::sessionExpired:
        return "sessionExpired";
    case Kind::flooded:
        return "flooded";
    case Kind::streamEnded:
        return "streamEnded";
    }
    return {};
}

} // namespace skelda
