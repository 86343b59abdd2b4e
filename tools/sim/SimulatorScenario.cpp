/*
 * Produces the text messages and timing answers for each named simulator scenario. A scenario is
 * little more than its name, which the methods compare to choose a delay, a lifetime or a fault.
 * For each frame, nextFrame starts from baseSettings, applies the scenario's changes, has
 * syntheticFrameJson build the envelope with the moving tracks, and may then damage the finished
 * text. Progress lives in the caller's StreamState, so one scenario object can serve several
 * connections as long as each has its own state. The caller supplies the time, so equal state and
 * time give equal messages.
 */
#include "tools/sim/SimulatorScenario.h"

#include "core/wire/WireJson.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <numbers>

namespace skelda::sim {
namespace {

using Json = nlohmann::ordered_json;

// A stand-in digest for the scenarios whose frames claim a calibration (sha256 of a fixed label).
constexpr std::string_view simulatedCalibrationHash =
    "b81f2fa0b5d044f650ac472f1ca8cfeb187cdf2ff0282720082127afc7989151";
constexpr std::string_view otherSessionId = "sim-other-session";

// Four decimals are plenty for a plan view and keep every frame short.
double rounded(double value) {
    // For example, 1.23456 is scaled to 12345.6, rounded to 12346 and returned as 1.2346.
    return std::round(value * 1e4) / 1e4;
}

Vector3 vector3(double x, double y, double z) {
    return {rounded(x), rounded(y), rounded(z)};
}

// Position in metres and velocity in metres per second. tracksAt has to keep the velocity equal to
// the derivative of the position, or the reported speed would disagree with the movement between
// frames.
struct TrackMotion {
    double x, y, z;
    double vx, vy, vz;
};

// Periods divide one hour, so the motion stays smooth where the time base wraps.
constexpr double hourMs = 3'600'000.0;
// Radians per second. Over the 3600 s time base a period of 30 s makes 120 whole turns and one of
// 45 s makes 80; a period that does not divide 3600 would make its track jump at each full hour.
double angular(double periodSeconds) {
    return 2.0 * std::numbers::pi / periodSeconds;
}

// The two modality shares sum to 1 because the second is derived from the clamped first. Entropy
// falls as confidence rises: 0.92 gives 0.28 and 0.15 gives 1.05.
NLOSTrack track(std::string_view id, NLOSTrackState state, const TrackMotion& m, double covariance,
                double confidence, double signalQuality, double lidarShare) {
    const double lidar = rounded(std::clamp(lidarShare, 0.0, 1.0));
    // Member by member: a member added to the record with a default needs no edit here.
    NLOSTrack t;
    t.trackId = id;
    t.state = state;
    t.positionM = vector3(m.x, m.y, m.z);
    t.velocityMps = vector3(m.vx, m.vy, m.vz);
    t.covarianceDiagonalM2 = vector3(covariance, covariance, covariance * 1.5);
    t.confidence = rounded(confidence);
    t.posteriorEntropy = rounded(1.2 - confidence);
    t.signalQuality = rounded(signalQuality);
    t.modalityContributions = {lidar, rounded(1.0 - lidar)};
    return t;
}

// The tracks depend only on the capture time, with no state between calls, so a frame with a
// shifted capture time shows the positions of that shifted time.
std::vector<NLOSTrack> tracksAt(std::uint64_t capturedAtUnixMs, bool everyTrackUnknown) {
    const double t = std::fmod(static_cast<double>(capturedAtUnixMs), hourMs) / 1000.0;
    auto state = [&](NLOSTrackState usual) { return everyTrackUnknown ? NLOSTrackState::unknown : usual; };
    std::vector<NLOSTrack> tracks;

    // A walker on a 2.5 m circle around a point 6 m ahead.
    const double w1 = angular(30);
    // At t = 0 this track is at (2.5, 6.0, 1.1) and moves along y at 2.5 * w1, about 0.52 m/s. The
    // sine terms keep confidence between 0.68 and 0.92.
    tracks.push_back(track("trk-01", state(NLOSTrackState::tracking),
                           {2.5 * std::cos(w1 * t), 6.0 + 2.5 * std::sin(w1 * t), 1.1,
                            -2.5 * w1 * std::sin(w1 * t), 2.5 * w1 * std::cos(w1 * t), 0},
                           0.08 + 0.04 * std::sin(w1 * t), 0.8 + 0.12 * std::sin(w1 * t),
                           0.75 + 0.15 * std::cos(w1 * t), 0.7 + 0.15 * std::sin(w1 * t)));

    // A figure of eight further back and to the left.
    const double w2 = angular(45);
    // y swings at twice the rate of x, which draws the eight. The factor 2.0 in its velocity comes
    // from differentiating sin(2 * w2 * t).
    tracks.push_back(track("trk-02", state(NLOSTrackState::tracking),
                           {-4.0 + 1.5 * std::sin(w2 * t), 9.0 + 1.0 * std::sin(2 * w2 * t), 1.0,
                            1.5 * w2 * std::cos(w2 * t), 2.0 * w2 * std::cos(2 * w2 * t), 0},
                           0.12 + 0.05 * std::cos(w2 * t), 0.7 + 0.1 * std::cos(w2 * t),
                           0.65 + 0.2 * std::sin(w2 * t), 0.55 + 0.1 * std::cos(w2 * t)));

    // A weak return pacing along a far wall.
    const double w3 = angular(60);
    tracks.push_back(track("trk-03", state(NLOSTrackState::degraded),
                           {5.0 * std::sin(w3 * t), 12.0, 0.9, 5.0 * w3 * std::cos(w3 * t), 0, 0},
                           0.6 + 0.2 * std::sin(w3 * t), 0.4 + 0.08 * std::sin(w3 * t),
                           0.35 + 0.1 * std::cos(w3 * t), 0.4 + 0.1 * std::sin(w3 * t)));

    // A hypothesis the pipeline has not established: sent, never drawn.
    const double w4 = angular(20);
    // The state is given directly and not through the lambda, since it is unknown in either case.
    tracks.push_back(track("trk-04", NLOSTrackState::unknown,
                           {3.0 + 0.5 * std::cos(w4 * t), 3.0 + 0.5 * std::sin(w4 * t), 0.5,
                            -0.5 * w4 * std::sin(w4 * t), 0.5 * w4 * std::cos(w4 * t), 0},
                           2.0, 0.15, 0.2, 0.5));
    return tracks;
}

// Sets only the identity and the time window. The other settings keep their defaults, which
// describe an uncalibrated synthetic frame, so a scenario changes just what it needs.
SyntheticFrameSettings baseSettings(const std::string& sessionId, std::uint64_t sequence, std::uint64_t now) {
    SyntheticFrameSettings s;
    s.sessionId = sessionId;
    s.sequence = sequence;
    s.capturedAtUnixMs = now;
    s.expiresAtUnixMs = now + SimulatorScenario::frameLifetimeMs;
    return s;
}

} // namespace

std::string syntheticFrameJson(const SyntheticFrameSettings& s) {
    NLOSTrackEnvelope frame;
    frame.schema = trackSchema;
    frame.sessionId = s.sessionId;
    frame.sequence = s.sequence;
    frame.capturedAtUnixMs = s.capturedAtUnixMs;
    frame.expiresAtUnixMs = s.expiresAtUnixMs;
    frame.source = s.source;
    frame.evidenceLevel = s.evidenceLevel;
    frame.algorithmVersion = "sim-1.0";
    frame.calibrationHash = s.calibrationHash;
    frame.provenance.sensorId = "sim-sensor-01";
    frame.provenance.sensorModel = "sim-spad-array";
    frame.provenance.firmwareVersion = "sim-fw-1.0";
    frame.provenance.transientKind = s.transientKind;
    frame.provenance.histogramPreserved = s.histogramPreserved;
    frame.provenance.transport = s.transport;
    frame.tracks = tracksAt(s.capturedAtUnixMs, s.everyTrackUnknown);
    Json envelope = wire::toJson<Json>(frame);
    // Added to the JSON after conversion, because it is not a field of the record. The ordered
    // JSON type puts it last.
    if (s.extraMember) {
        envelope["debug"] = true;
    }
    return envelope.dump();
}

std::string acknowledgementJson(std::string_view sessionId, std::uint64_t expiresAtUnixMs) {
    const NLOSAuthenticatedSession acknowledgement{.schema = authenticatedSchema,
                                                   .sessionId = std::string(sessionId),
                                                   .expiresAtUnixMs = expiresAtUnixMs};
    return wire::toJson<Json>(acknowledgement).dump();
}

// Built on the first call and kept for the whole run, so the reference stays valid. Other methods
// compare against these same strings; a name changed here must be changed there too, or its
// scenario quietly behaves like "synthetic".
const std::vector<std::string>& SimulatorScenario::names() {
    static const std::vector<std::string> all{
        "synthetic",
        "replay",
        "stale",
        "future",
        "replayed-sequence",
        "session-change",
        "oversized",
        "malformed",
        "unknown-only",
        "no-ack",
        "late-ack",
        "redirect",
        "session-expiry",
        "close-after",
        "test-live-measured",
        "test-live-calibrated",
    };
    return all;
}

// The constructor is private, so a name has to pass this check before a scenario is made from it.
// "manual" is tested separately because it is not in the list.
std::optional<SimulatorScenario> SimulatorScenario::named(std::string_view name) {
    const auto& all = names();
    if (name == manualName || std::find(all.begin(), all.end(), name) != all.end()) {
        return SimulatorScenario(std::string(name));
    }
    return std::nullopt;
}

// An empty result and 0 mean different things: never send it, and send it without delay.
std::optional<std::uint64_t> SimulatorScenario::acknowledgementDelayMs() const {
    if (name_ == "no-ack") {
        return std::nullopt;
    }
    if (name_ == "late-ack") {
        return lateAcknowledgementDelayMs;
    }
    return 0;
}

// With "session-expiry" the session ends 10 s after the given time, otherwise after one hour.
std::uint64_t SimulatorScenario::acknowledgementExpiresAt(std::uint64_t nowUnixMs) const {
    return nowUnixMs +
           (name_ == "session-expiry" ? shortAcknowledgementLifetimeMs : acknowledgementLifetimeMs);
}

std::optional<std::uint64_t> SimulatorScenario::closeAfterUpgradeMs() const {
    if (name_ == "close-after") {
        return closeAfterMs;
    }
    return std::nullopt;
}

// The tick is advanced before the fault test, so from a fresh state faults fall on ticks 5, 10, 15
// and so on. The first frame has sequence 1. Names without a branch here, such as "late-ack" or
// "close-after", send ordinary frames.
std::string SimulatorScenario::nextFrame(StreamState& state, std::uint64_t now) const {
    ++state.tick;
    const bool faultTick = state.tick % faultEveryFrames == 0;
    SyntheticFrameSettings s = baseSettings(state.sessionId, state.lastSequence + 1, now);

    if (name_ == "replay") {
        s.source = NLOSSource::replay;
        s.evidenceLevel = EvidenceLevel::l1Measured;
        s.calibrationHash = simulatedCalibrationHash;
        s.histogramPreserved = true;
    } else if (name_ == "stale") {
        // Already expired on arrival, with an ordinary two-second window.
        s.capturedAtUnixMs = now - frameLifetimeMs - 1'000;
        // With now at 10,000 the frame was captured at 7,000 and expired at 9,000. The values are
        // unsigned, so now must be at least 3,000 or the capture time wraps around.
        s.expiresAtUnixMs = now - 1'000;
    } else if (name_ == "future") {
        // With now at 10,000 the frame claims capture at 15,000 and expiry at 17,000.
        s.capturedAtUnixMs = now + 5'000;
        s.expiresAtUnixMs = s.capturedAtUnixMs + frameLifetimeMs;
    } else if (name_ == "replayed-sequence" && faultTick && state.lastSequence > 0) {
        // Ticks 1 to 4 send sequences 1 to 4, tick 5 sends 4 again, and tick 6 goes on with 5. The
        // test for a sequence above 0 ensures there is an earlier one to repeat.
        s.sequence = state.lastSequence;
    } else if (name_ == "session-change" && faultTick) {
        // Only this frame carries the foreign id; state.sessionId is untouched, so the next tick
        // returns to the real session. The "-2" form keeps the ids different even if the
        // connection already uses the other id.
        s.sessionId = state.sessionId == otherSessionId ? std::string(otherSessionId) + "-2"
                                                        : std::string(otherSessionId);
    } else if (name_ == "unknown-only") {
        s.everyTrackUnknown = true;
    } else if (name_ == "test-live-measured") {
        s.source = NLOSSource::live;
        s.evidenceLevel = EvidenceLevel::l1Measured;
        s.transport = NLOSTransport::usbSerial;
        s.transientKind = TransientKind::rawHistogram;
        s.histogramPreserved = true;
    } else if (name_ == "test-live-calibrated") {
        s.source = NLOSSource::live;
        s.evidenceLevel = EvidenceLevel::l2Calibrated;
        s.calibrationHash = simulatedCalibrationHash;
        s.transport = NLOSTransport::skeldaServer;
        s.transientKind = TransientKind::compactNormalizedHistogram;
        s.histogramPreserved = true;
    }

    // On tick 5 the quotient is 1, odd, so an extra member is added. On tick 10 it is 2, even, so
    // the text is cut.
    const bool malformedTick = name_ == "malformed" && faultTick;
    // Alternate the two malformed kinds: one member too many, then text that is not JSON at all.
    const bool truncated = malformedTick && (state.tick / faultEveryFrames) % 2 == 0;
    s.extraMember = malformedTick && !truncated;

    std::string message = syntheticFrameJson(s);
    if (truncated) {
        // Half of a JSON object lacks its closing brace, so no parser can accept it.
        message.resize(message.size() / 2);
    }
    // Pads to exactly oversizedBytes. The subtraction is unsigned, so the message must not already
    // be longer than that; four tracks stay far below it.
    if (name_ == "oversized" && faultTick) {
        // Valid JSON padded with trailing blanks: only its size is wrong.
        message.append(oversizedBytes - message.size(), ' ');
    }
    // Stored for damaged messages too, so the frame after a truncated one moves on to a new
    // sequence and does not reuse the lost one. For a replayed sequence the value stays as it was.
    state.lastSequence = s.sequence;
    return message;
}

} // namespace skelda::sim
