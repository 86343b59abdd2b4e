#include "tools/FrameJson.h"

#include <string>

namespace skelda::FrameJson {
namespace {

nlohmann::json vector3(const Vector3& v) {
    return {{"x", v.x}, {"y", v.y}, {"z", v.z}};
}

nlohmann::json wire(std::string_view value) {
    return std::string(value);
}

nlohmann::json track(const NLOSTrack& t) {
    return {
        {"trackId", t.trackId},
        {"state", wire(wireValue(t.state))},
        {"positionM", vector3(t.positionM)},
        {"velocityMps", vector3(t.velocityMps)},
        {"covarianceDiagonalM2", vector3(t.covarianceDiagonalM2)},
        {"confidence", t.confidence},
        {"posteriorEntropy", t.posteriorEntropy},
        {"signalQuality", t.signalQuality},
        {"modalityContributions",
         {{"lidar", t.modalityContributions.lidar}, {"csi", t.modalityContributions.csi}}},
    };
}

} // namespace

nlohmann::json frame(const TrackDisplayFrame& f) {
    nlohmann::json tracks = nlohmann::json::array();
    for (const NLOSTrack& t : f.tracks) {
        tracks.push_back(track(t));
    }
    const NLOSProvenance& p = f.provenance;
    return {
        {"sessionId", f.sessionId},
        {"sequence", f.sequence},
        {"capturedAtUnixMs", f.capturedAtUnixMs},
        {"expiresAtUnixMs", f.expiresAtUnixMs},
        {"source", wire(wireValue(f.source))},
        {"evidenceLevel", wire(wireValue(f.evidenceLevel))},
        {"algorithmVersion", f.algorithmVersion},
        {"provenance",
         {
             {"sensorId", p.sensorId},
             {"sensorModel", p.sensorModel},
             {"firmwareVersion", p.firmwareVersion},
             {"transientKind", wire(wireValue(p.transientKind))},
             {"histogramPreserved", p.histogramPreserved},
             {"transport", wire(wireValue(p.transport))},
         }},
        {"tracks", std::move(tracks)},
        {"watermark", f.watermark ? nlohmann::json(*f.watermark) : nlohmann::json(nullptr)},
    };
}

nlohmann::json session(const NLOSAuthenticatedSession& s) {
    return {{"sessionId", s.sessionId}, {"expiresAtUnixMs", s.expiresAtUnixMs}};
}

nlohmann::json error(const NLOSValidationError& e) {
    nlohmann::json out = {{"error", wire(e.caseName())}, {"message", e.errorDescription()}};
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
