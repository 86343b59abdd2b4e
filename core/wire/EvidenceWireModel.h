#pragma once

// The records of the evidence path: what a track envelope and an authentication acknowledgement
// decode into, and the display frame handed to the screen. Plain values; only the decoder can
// create a ValidatedTrackEnvelope and only the stream guard a TrackDisplayFrame, so holding one
// proves validation.

#include "core/wire/WireField.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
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

// The same, for code generic over the enumerations (the field tables' reader).
template <class E> std::optional<E> fromWire(std::string_view text) noexcept {
    if constexpr (std::is_same_v<E, NLOSSource>) {
        return nlosSourceFromWire(text);
    } else if constexpr (std::is_same_v<E, EvidenceLevel>) {
        return evidenceLevelFromWire(text);
    } else if constexpr (std::is_same_v<E, TransientKind>) {
        return transientKindFromWire(text);
    } else if constexpr (std::is_same_v<E, NLOSTransport>) {
        return nlosTransportFromWire(text);
    } else {
        static_assert(std::is_same_v<E, NLOSTrackState>, "a wire enumeration");
        return nlosTrackStateFromWire(text);
    }
}

// The schemas of the two messages; TrackEnvelopeDecoder publishes them.
inline constexpr std::string_view trackSchema = "skelda.nlos.track.v1";
inline constexpr std::string_view authenticatedSchema = "skelda.nlos.authenticated.v1";

// Each record below is followed by its field table (core/wire/WireField.h): one row per member in
// wire order, the member's name, the member it fills and the rule it keeps. A new member is one
// struct member and one row. A record with texts is a template over its storage: the published
// name (NLOSTrack, ...) is its owned form, wire::Borrowed the decoder's view of a message.

struct Vector3 {
    double x = 0;
    double y = 0;
    double z = 0;
    bool operator==(const Vector3&) const = default;
};

constexpr auto wireFields(std::type_identity<Vector3>) {
    return std::tuple{wire::field("x", &Vector3::x), wire::field("y", &Vector3::y),
                      wire::field("z", &Vector3::z)};
}

struct ModalityContributions {
    double lidar = 0;
    double csi = 0;
    bool operator==(const ModalityContributions&) const = default;
};

constexpr auto wireFields(std::type_identity<ModalityContributions>) {
    return std::tuple{wire::field("lidar", &ModalityContributions::lidar),
                      wire::field("csi", &ModalityContributions::csi)};
}

template <class S = wire::Owned> struct BasicNLOSProvenance {
    typename S::Text sensorId;
    typename S::Text sensorModel;
    typename S::Text firmwareVersion;
    TransientKind transientKind = TransientKind::replay;
    bool histogramPreserved = false;
    NLOSTransport transport = NLOSTransport::replay;
    bool operator==(const BasicNLOSProvenance&) const = default;
};
using NLOSProvenance = BasicNLOSProvenance<>;

// The identifier rules; transport, transient kind and histogram flag are judged with the source.
template <class S> constexpr auto wireFields(std::type_identity<BasicNLOSProvenance<S>>) {
    using P = BasicNLOSProvenance<S>;
    return std::tuple{
        wire::field("sensorId", &P::sensorId, wire::Identifier{"provenance.sensorId"}),
        wire::field("sensorModel", &P::sensorModel, wire::Identifier{"provenance.sensorModel"}),
        wire::field("firmwareVersion", &P::firmwareVersion, wire::Identifier{"provenance.firmwareVersion"}),
        wire::field("transientKind", &P::transientKind),
        wire::field("histogramPreserved", &P::histogramPreserved),
        wire::field("transport", &P::transport),
    };
}

template <class S = wire::Owned> struct BasicNLOSTrack {
    typename S::Text trackId;
    NLOSTrackState state = NLOSTrackState::unknown;
    Vector3 positionM;
    Vector3 velocityMps;
    Vector3 covarianceDiagonalM2;
    double confidence = 0;
    double posteriorEntropy = 0;
    double signalQuality = 0;
    ModalityContributions modalityContributions;
    bool operator==(const BasicNLOSTrack&) const = default;
};
using NLOSTrack = BasicNLOSTrack<>;

// The track rules, in their order; a track's state is not judged (unknown tracks are only hidden).
// Its id's uniqueness within the envelope is the envelope's rule.
template <class S> constexpr auto wireFields(std::type_identity<BasicNLOSTrack<S>>) {
    using T = BasicNLOSTrack<S>;
    return std::tuple{
        wire::field("trackId", &T::trackId, wire::Identifier{"tracks.trackId"}),
        wire::field("state", &T::state),
        wire::field("positionM", &T::positionM, wire::Within{-100, 100, "tracks.positionM"}),
        wire::field("velocityMps", &T::velocityMps, wire::Within{-20, 20, "tracks.velocityMps"}),
        wire::field("covarianceDiagonalM2", &T::covarianceDiagonalM2,
                    wire::Within{0, 10, "tracks.covarianceDiagonalM2"}),
        wire::field("confidence", &T::confidence, wire::Within{0, 1, "tracks.confidence"}),
        wire::field("posteriorEntropy", &T::posteriorEntropy, wire::AtLeast{0, "tracks.posteriorEntropy"}),
        wire::field("signalQuality", &T::signalQuality, wire::Within{0, 1, "tracks.signalQuality"}),
        wire::field("modalityContributions", &T::modalityContributions,
                    wire::Weights{"tracks.modalityContributions"}),
    };
}

template <class S = wire::Owned> struct BasicNLOSTrackEnvelope {
    // Always trackSchema once validated: the record holds the constant, not a copy.
    std::string_view schema;
    typename S::Text sessionId;
    std::uint64_t sequence = 0;
    std::uint64_t capturedAtUnixMs = 0;
    std::uint64_t expiresAtUnixMs = 0;
    NLOSSource source = NLOSSource::synthetic;
    EvidenceLevel evidenceLevel = EvidenceLevel::l0Synthetic;
    typename S::Text algorithmVersion;
    typename S::Digest calibrationHash;
    BasicNLOSProvenance<S> provenance;
    typename S::template List<BasicNLOSTrack<S>> tracks;
    bool operator==(const BasicNLOSTrackEnvelope&) const = default;
};
using NLOSTrackEnvelope = BasicNLOSTrackEnvelope<>;

// The envelope's own field rules run first, in this order; the level, source, time window,
// provenance and track rules follow (EnvelopeRules).
template <class S> constexpr auto wireFields(std::type_identity<BasicNLOSTrackEnvelope<S>>) {
    using E = BasicNLOSTrackEnvelope<S>;
    return std::tuple{
        wire::field("schema", &E::schema, wire::Fixed{trackSchema, "schema"}),
        wire::field("sessionId", &E::sessionId, wire::Identifier{"sessionId"}),
        wire::field("sequence", &E::sequence, wire::Interoperable{"sequence"}),
        wire::field("capturedAtUnixMs", &E::capturedAtUnixMs, wire::Interoperable{"timestamp"}),
        wire::field("expiresAtUnixMs", &E::expiresAtUnixMs, wire::Interoperable{"timestamp"}),
        wire::field("source", &E::source),
        wire::field("evidenceLevel", &E::evidenceLevel),
        wire::field("algorithmVersion", &E::algorithmVersion, wire::Identifier{"algorithmVersion"}),
        wire::field("calibrationHash", &E::calibrationHash, wire::Digest{"calibrationHash"}),
        wire::field("provenance", &E::provenance),
        wire::field("tracks", &E::tracks),
    };
}

template <class S = wire::Owned> struct BasicNLOSAuthenticatedSession {
    // Always authenticatedSchema once validated: the record holds the constant, not a copy.
    std::string_view schema;
    typename S::Text sessionId;
    std::uint64_t expiresAtUnixMs = 0;
    bool operator==(const BasicNLOSAuthenticatedSession&) const = default;
};
using NLOSAuthenticatedSession = BasicNLOSAuthenticatedSession<>;

// Staleness, range and lifetime of the expiry follow, in that order (AcknowledgementRules).
template <class S> constexpr auto wireFields(std::type_identity<BasicNLOSAuthenticatedSession<S>>) {
    using A = BasicNLOSAuthenticatedSession<S>;
    return std::tuple{
        wire::field("schema", &A::schema, wire::Fixed{authenticatedSchema, "authenticated.schema"}),
        wire::field("sessionId", &A::sessionId, wire::Identifier{"authenticated.sessionId"}),
        wire::field("expiresAtUnixMs", &A::expiresAtUnixMs),
    };
}

class TrackEnvelopeDecoder;

// An envelope that passed every rule of the decoder. Only the decoder can make one.
class ValidatedTrackEnvelope {
public:
    // Held only by the decoder, which builds the record where the caller receives it and fills it
    // once every rule passed.
    class Key {
        friend class TrackEnvelopeDecoder;
        Key() = default;
    };
    explicit ValidatedTrackEnvelope(Key) noexcept {}
    NLOSTrackEnvelope& fill(Key) noexcept { return value_; }

    const NLOSTrackEnvelope& value() const noexcept { return value_; }

    // Tracks whose state is not unknown, in wire order.
    std::vector<NLOSTrack> visibleTracks() const;
    // "REPLAY" or "SYNTHETIC" for frames that must not pass for live evidence; none for live.
    std::optional<std::string> watermark() const;
    bool isFresh(std::uint64_t atUnixMs) const noexcept { return value_.expiresAtUnixMs > atUnixMs; }

    bool operator==(const ValidatedTrackEnvelope&) const = default;

private:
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

// How the tools write a display frame; the guard chooses its members from the envelope's.
constexpr auto wireFields(std::type_identity<TrackDisplayFrame>) {
    using F = TrackDisplayFrame;
    return std::tuple{
        wire::field("sessionId", &F::sessionId),
        wire::field("sequence", &F::sequence),
        wire::field("capturedAtUnixMs", &F::capturedAtUnixMs),
        wire::field("expiresAtUnixMs", &F::expiresAtUnixMs),
        wire::field("source", &F::source),
        wire::field("evidenceLevel", &F::evidenceLevel),
        wire::field("algorithmVersion", &F::algorithmVersion),
        wire::field("provenance", &F::provenance),
        wire::field("tracks", &F::tracks),
        wire::field("watermark", &F::watermark, wire::NullWhenAbsent{}),
    };
}

} // namespace skelda
