/*
 * Builds a JSON object for each kind of judged message, the frame through the shared wire
 * conversion and the others member by member, keeping nothing between calls.
 */
#include "tools/FrameJson.h"

#include "core/wire/WireJson.h"

#include <string>

namespace skelda::FrameJson {

nlohmann::json frame(const TrackDisplayFrame& f) {
    return wire::toJson<nlohmann::json>(f);
}

nlohmann::json session(const NLOSAuthenticatedSession& s) {
    return {{"sessionId", s.sessionId}, {"expiresAtUnixMs", s.expiresAtUnixMs}};
}

nlohmann::json error(const NLOSValidationError& e) {
    nlohmann::json out = {{"error", std::string(e.caseName())}, {"message", e.errorDescription()}};
    // The extra members exist only for the cases that carry them, so readers must expect them to
    // be absent.
    switch (e.errorCase()) {
    case NLOSValidationError::Case::invalidField:
        out["field"] = e.fieldPath();
        break;
    case NLOSValidationError::Case::frameTooLarge:
        out["actualBytes"] = e.actualBytes();
        out["maximumBytes"] = e.maximumBytes();
        break;
    default:
        break;
    }
    return out;
}

} // namespace skelda::FrameJson
