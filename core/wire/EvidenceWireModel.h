#pragma once

// The records of the evidence path: what a track envelope and an authentication acknowledgement
// decode into, and the display frame handed to the screen. Plain values; only the decoder can
// create a ValidatedTrackEnvelope and only the stream guard a TrackDisplayFrame, so holding one
// proves validation.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skelda {

enum class NLOSSource : std::uint8_t { live, replay, synthetic };
enum class EvidenceLevel : std::uint8_t { l0Synthetic, l1Measured, l2Calibrated, l3Corroborated };
enum class TransientKind : std::uint8_t { rawHistogram, compactNormalizedHistogram, depthOnly, replay };
enum class NLOSTransport : std::uint8_t { usbSerial, skeldaServer, replay };
enum class NLOSTrackState : std::uint8_t { tracking, degraded, unknown };

// Wire values, matched exactly (case-sensitive, no surrounding blanks).
std::string_view wireValue(NLOSSource value) noexcept;
std::string_view wireValue(EvidenceLevel value) noexcept;
std::string_view wireValue(TransientKind value) noexcept;
std::string_view wireValue(NLOSTransport value) noexcept;
std::string_view wireValue(NLOSTrackState value) noexcept;

std::optional<NLOSSource> nlosSourceFromWire(std::string_view text) noexcept;
std::optional<EvidenceLevel> evidenceLevelFromWire(std::string_view text) noexcept;
std::optional<TransientKind> transientKindFromWire(std::string_view text) noexcept;
std::optional<NLOSTransport> nlosTransportFromWire(std::string_view text) noexcept;
std::optional<NLOSTrackState> nlosTrackStateFromWire(std::string_view text) noexcept;

struct Vector3 {
    double x = 0;
    double y = 0;
    double z = 0;
    bool operator==(const Vector3&) const = default;
};

struct ModalityContributions {
    double lidar = 0;
    double csi = 0;
    bool operator==(const ModalityContributions&) const = default;
};

struct NLOSProvenance {
    std::string sensorId;
    std::string sensorModel;
    std::string firmwareVersion;
    TransientKind transientKind = TransientKind::replay;
    bool histogramPreserved = false;
    NLOSTransport transport = NLOSTransport::replay;
    bool operator==(const NLOSProvenance&) const = default;
};

struct NLOSTrack {
    std::string trackId;
    NLOSTrackState state = NLOSTrackState::unknown;
    Vector3 positionM;
    Vector3 velocityMps;
    Vector3 covarianceDiagonalM2;
    double confidence = 0;
    double posteriorEntropy = 0;
    double signalQuality = 0;
    ModalityContributions modalityContributions;
    bool operator==(const NLOSTrack&) const = default;
};

struct NLOSTrackEnvelope {
    std::string schema;
    std::string sessionId;
    std::uint64_t sequence = 0;
    std::uint64_t capturedAtUnixMs = 0;
    std::uint64_t expiresAtUnixMs = 0;
    NLOSSource source = NLOSSource::synthetic;
    EvidenceLevel evidenceLevel = EvidenceLevel::l0Synthetic;
    std::string algorithmVersion;
    std::string calibrationHash;
    NLOSProvenance provenance;
    std::vector<NLOSTrack> tracks;
    bool operator==(const NLOSTrackEnvelope&) const = default;
};

struct NLOSAuthenticatedSession {
    std::string schema;
    std::string sessionId;
    std::uint64_t expiresAtUnixMs = 0;
    bool operator==(const NLOSAuthenticatedSession&) const = default;
};

class TrackEnvelopeDecoder;

// An envelope that passed every rule of the decoder. The constructor is private to the decoder.
class ValidatedTrackEnvelope {
public:
    const NLOSTrackEnvelope& value() const noexcept { return value_; }

    // Tracks whose state is not unknown, in wire order.
    std::vector<NLOSTrack> visibleTracks() const;
    // "REPLAY" or "SYNTHETIC" for frames that must not pass for live evidence; none for live.
    std::optional<std::string> watermark() const;
    bool isFresh(std::uint64_t atUnixMs) const noexcept { return value_.expiresAtUnixMs > atUnixMs; }

    bool operator==(const ValidatedTrackEnvelope&) const = default;

private:
    friend class TrackEnvelopeDecoder;
    explicit ValidatedTrackEnvelope(NLOSTrackEnvelope value) : value_(std::move(value)) {}

    NLOSTrackEnvelope value_;
};

class TrackStreamGuard;

// What the application publishes and the screen draws. Only TrackStreamGuard::accept makes one,
// from a validated envelope, so a frame on display always passed the decoder and the guard; its
// members are read by name and copies travel freely.
struct TrackDisplayFrame {
    std::string sessionId;
    std::uint64_t sequence = 0;
    std::uint64_t capturedAtUnixMs = 0;
    std::uint64_t expiresAtUnixMs = 0;
    NLOSSource source = NLOSSource::synthetic;
    EvidenceLevel evidenceLevel = EvidenceLevel::l0Synthetic;
    std::string algorithmVersion;
    NLOSProvenance provenance;
    std::vector<NLOSTrack> tracks;
    std::optional<std::string> watermark;
    bool operator==(const TrackDisplayFrame&) const = default;

private:
    friend class TrackStreamGuard;
    TrackDisplayFrame() = default;
};

} // namespace skelda
