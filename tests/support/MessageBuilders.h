#pragma once

// Builders of stream messages for tests, fuzz seeds and benchmarks: a valid track envelope (live,
// replay or synthetic) or acknowledgement, built as its record and written by the record's field
// table, then one change at a dotted member path. No Qt.
//
//   auto message = messages::validEnvelope({.source = NLOSSource::replay, .trackCount = 3});
//   message = messages::withMember(std::move(message), "tracks.1.positionM.x", 150.0);
//   decoder.decode(messages::serialize(message), messages::defaultNowUnixMs);

#include "core/wire/EvidenceWireModel.h"
#include "core/wire/WireJson.h"

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

namespace skelda::messages {

// The wall-clock time every builder's timestamps are relative to, unless told otherwise.
inline constexpr std::uint64_t defaultNowUnixMs = 1'700'000'000'000ULL;
// Offsets of a built envelope from its `nowUnixMs`: captured 200 ms ago, valid for 2 s in all.
inline constexpr std::uint64_t capturedBeforeNowMs = 200;
inline constexpr std::uint64_t expiresAfterNowMs = 1'800;

inline const std::string zeroCalibrationHash(64, '0');
inline const std::string sampleCalibrationHash =
    "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

struct EnvelopeOptions {
    // live: l2_calibrated over usb_serial with raw histograms; replay: l1_measured played back;
    // synthetic: l0_synthetic with the zero hash and histogramPreserved false.
    NLOSSource source = NLOSSource::live;
    std::uint64_t nowUnixMs = defaultNowUnixMs;
    std::string sessionId = "session-1";
    std::uint64_t sequence = 1;
    // Tracks "track-0", "track-1", ... all valid and in state tracking.
    std::size_t trackCount = 1;
};

struct AcknowledgementOptions {
    std::uint64_t nowUnixMs = defaultNowUnixMs;
    std::string sessionId = "session-1";
    std::uint64_t lifetimeMs = 600'000;
};

// The records the builders write; a test may compare what it decoded with them. Filled member by
// member, so that a member added to a record with a default needs no edit here.
inline NLOSTrack validTrackRecord(std::string_view trackId, NLOSTrackState state = NLOSTrackState::tracking) {
    NLOSTrack t;
    t.trackId = trackId;
    t.state = state;
    t.positionM = {1.25, -0.5, 3.0};
    t.velocityMps = {0.1, 0, -0.2};
    t.covarianceDiagonalM2 = {0.04, 0.04, 0.09};
    t.confidence = 0.82;
    t.posteriorEntropy = 1.7;
    t.signalQuality = 0.9;
    t.modalityContributions = {0.6, 0.4};
    return t;
}

inline NLOSTrackEnvelope validEnvelopeRecord(const EnvelopeOptions& options = {}) {
    NLOSTrackEnvelope e;
    e.schema = trackSchema;
    e.sessionId = options.sessionId;
    e.sequence = options.sequence;
    e.capturedAtUnixMs = options.nowUnixMs - capturedBeforeNowMs;
    e.expiresAtUnixMs = options.nowUnixMs + expiresAfterNowMs;
    e.source = options.source;
    e.evidenceLevel = EvidenceLevel::l2Calibrated;
    e.algorithmVersion = "recon-2.3.1";
    e.calibrationHash = sampleCalibrationHash;
    e.provenance.sensorId = "sensor-7";
    e.provenance.sensorModel = "skelda-tof-1";
    e.provenance.firmwareVersion = "1.4.2";
    switch (options.source) {
    case NLOSSource::live:
        e.provenance.transientKind = TransientKind::rawHistogram;
        e.provenance.histogramPreserved = true;
        e.provenance.transport = NLOSTransport::usbSerial;
        break;
    case NLOSSource::replay:
        e.evidenceLevel = EvidenceLevel::l1Measured;
        e.provenance.transientKind = TransientKind::replay;
        e.provenance.histogramPreserved = true;
        e.provenance.transport = NLOSTransport::replay;
        break;
    case NLOSSource::synthetic:
        e.evidenceLevel = EvidenceLevel::l0Synthetic;
        e.calibrationHash = zeroCalibrationHash;
        e.provenance.transientKind = TransientKind::replay;
        e.provenance.histogramPreserved = false;
        e.provenance.transport = NLOSTransport::replay;
        break;
    }
    for (std::size_t i = 0; i < options.trackCount; ++i) {
        e.tracks.push_back(validTrackRecord("track-" + std::to_string(i)));
    }
    return e;
}

inline NLOSAuthenticatedSession validAcknowledgementRecord(const AcknowledgementOptions& options = {}) {
    NLOSAuthenticatedSession a;
    a.schema = authenticatedSchema;
    a.sessionId = options.sessionId;
    a.expiresAtUnixMs = options.nowUnixMs + options.lifetimeMs;
    return a;
}

// The messages as JSON, written by the records' field tables.
inline nlohmann::json validTrack(std::string_view trackId, NLOSTrackState state = NLOSTrackState::tracking) {
    return wire::toJson<nlohmann::json>(validTrackRecord(trackId, state));
}

inline nlohmann::json validEnvelope(const EnvelopeOptions& options = {}) {
    return wire::toJson<nlohmann::json>(validEnvelopeRecord(options));
}

inline nlohmann::json validAcknowledgement(const AcknowledgementOptions& options = {}) {
    return wire::toJson<nlohmann::json>(validAcknowledgementRecord(options));
}

// Compact JSON text, as a pipeline would send it.
inline std::string serialize(const nlohmann::json& message) {
    return message.dump();
}

// "provenance.sensorId" or "tracks.1.positionM.x" as a JSON pointer.
inline nlohmann::json::json_pointer pointerTo(std::string_view dottedPath) {
    std::string pointer;
    std::size_t start = 0;
    while (start <= dottedPath.size()) {
        const std::size_t end = std::min(dottedPath.find('.', start), dottedPath.size());
        pointer += '/';
        pointer += dottedPath.substr(start, end - start);
        start = end + 1;
    }
    return nlohmann::json::json_pointer(pointer);
}

// Sets the member at `path`, adding it when absent (its parent must exist).
inline nlohmann::json withMember(nlohmann::json message, std::string_view path, nlohmann::json value) {
    message[pointerTo(path)] = std::move(value);
    return message;
}

// Removes the member at `path`; throws when there is none.
inline nlohmann::json withoutMember(nlohmann::json message, std::string_view path) {
    const auto pointer = pointerTo(path);
    auto& parent = message.at(pointer.parent_pointer());
    const std::string& name = pointer.back();
    if (parent.is_array()) {
        parent.erase(std::stoul(name));
    } else if (parent.erase(name) == 0) {
        throw std::invalid_argument("no member at " + std::string(path));
    }
    return message;
}

// Replaces the first occurrence of `from`; throws when there is none, so a stale fixture cannot
// silently turn a test into one of an unchanged message.
inline std::string replaceOnce(std::string text, std::string_view from, std::string_view to) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos) {
        throw std::invalid_argument("text to replace not found: " + std::string(from));
    }
    text.replace(at, from.size(), to);
    return text;
}

// Serializes `message` with the value at `path` spelled as the raw JSON text `jsonText`: number
// spellings ("5e3", "-0", "1e400") or bytes no JSON library writes ("\"\xff\"").
inline std::string serializeWithRaw(nlohmann::json message, std::string_view path,
                                    std::string_view jsonText) {
    static constexpr std::string_view placeholder = "@@raw-value@@";
    message = withMember(std::move(message), path, placeholder);
    return replaceOnce(serialize(message), "\"" + std::string(placeholder) + "\"", jsonText);
}

// Pads `text` with trailing blanks to exactly `size` bytes.
inline std::string paddedTo(std::string text, std::size_t size) {
    if (text.size() > size) {
        throw std::invalid_argument("message already longer than the padded size");
    }
    text.append(size - text.size(), ' ');
    return text;
}

} // namespace skelda::messages
