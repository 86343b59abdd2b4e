/*
 * Decodes an envelope or an authentication acknowledgement from JSON text in stages, each of which
 * runs only if the one before it passed: the size gate, the parse, the shape (exact member sets
 * and JSON types), then the value rules. For envelopes, small typed readers build the record and
 * throw Malformed on the first wrong shape, which the entry point turns into an error value; the
 * rules then work on the finished record alone. The acknowledgement is small enough to be checked
 * inline. The first failure ends the decision, so the order of checks settles which error a
 * message with several faults gets.
 */
#include "bench/NlohmannEnvelopeDecoder.h"

#include "core/wire/TrackEnvelopeDecoder.h"

#include <cctype>
#include <cmath>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_set>

namespace skelda::bench {
namespace {

using nlohmann::json;
using Error = NLOSValidationError;
using Decoder = TrackEnvelopeDecoder;

// Carries no detail because every shape failure ends as the same malformedEnvelope error. It stays
// inside this file: decodeWithNlohmann catches it.
struct Malformed {};

// Equal counts plus the presence of each listed name rule out extra members, as long as the names
// in the list are distinct. For x, y, z, an object with x, y, w has the right count but fails on
// z.
bool hasExactly(const json& object, std::initializer_list<const char*> names) {
    if (!object.is_object() || object.size() != names.size()) {
        return false;
    }
    for (const char* name : names) {
        if (!object.contains(name)) {
            return false;
        }
    }
    return true;
}

// Returns the same object it was given, not a copy, so the result lives only as long as the parsed
// document. Callers index it with the const operator[], which is undefined for an absent key; this
// check must therefore come before any such read.
const json& objectWith(const json& object, std::initializer_list<const char*> names) {
    if (!hasExactly(object, names)) {
        throw Malformed{};
    }
    return object;
}

// The type is tested first because get() on another type throws the library's own exception, which
// the handler for Malformed would not catch. The other scalar readers follow the same pattern.
std::string text(const json& value) {
    if (!value.is_string()) {
        throw Malformed{};
    }
    return value.get<std::string>();
}

// The parser stores only integer literals without a minus sign that fit 64 bits as unsigned. So 5
// passes, while -1, 5.0 and 1e3 are refused even where their value is whole.
std::uint64_t unsignedInteger(const json& value) {
    if (!value.is_number_unsigned()) {
        throw Malformed{};
    }
    return value.get<std::uint64_t>();
}

// Integer literals are accepted too, so 1 reads as 1.0. Ranges are left to rules().
double number(const json& value) {
    if (!value.is_number()) {
        throw Malformed{};
    }
    return value.get<double>();
}

bool boolean(const json& value) {
    if (!value.is_boolean()) {
        throw Malformed{};
    }
    return value.get<bool>();
}

// A string that fromWire does not know counts as a wrong shape, not as an invalid field. The
// temporary string lives until the end of the full expression, long enough for the string_view
// passed to fromWire.
template <class E> E enumeration(const json& value, std::optional<E> (*fromWire)(std::string_view) noexcept) {
    const auto decoded = fromWire(text(value));
    if (!decoded) {
        throw Malformed{};
    }
    return *decoded;
}

Vector3 vector3(const json& value) {
    const json& o = objectWith(value, {"x", "y", "z"});
    return {number(o["x"]), number(o["y"]), number(o["z"])};
}

NLOSTrack track(const json& value) {
    const json& o =
        objectWith(value, {"trackId", "state", "positionM", "velocityMps", "covarianceDiagonalM2",
                           "confidence", "posteriorEntropy", "signalQuality", "modalityContributions"});
    // The nested member set is checked before the record is built, so the reads of m below find
    // both keys.
    const json& m = objectWith(o["modalityContributions"], {"lidar", "csi"});
    return {
        .trackId = text(o["trackId"]),
        .state = enumeration(o["state"], nlosTrackStateFromWire),
        .positionM = vector3(o["positionM"]),
        .velocityMps = vector3(o["velocityMps"]),
        .covarianceDiagonalM2 = vector3(o["covarianceDiagonalM2"]),
        .confidence = number(o["confidence"]),
        .posteriorEntropy = number(o["posteriorEntropy"]),
        .signalQuality = number(o["signalQuality"]),
        .modalityContributions = {number(m["lidar"]), number(m["csi"])},
    };
}

NLOSTrackEnvelope envelope(const json& root) {
    const json& o =
        objectWith(root, {"schema", "sessionId", "sequence", "capturedAtUnixMs", "expiresAtUnixMs", "source",
                          "evidenceLevel", "algorithmVersion", "calibrationHash", "provenance", "tracks"});
    const json& p = objectWith(o["provenance"], {"sensorId", "sensorModel", "firmwareVersion",
                                                 "transientKind", "histogramPreserved", "transport"});
    NLOSTrackEnvelope e{
        .schema = text(o["schema"]),
        .sessionId = text(o["sessionId"]),
        .sequence = unsignedInteger(o["sequence"]),
        .capturedAtUnixMs = unsignedInteger(o["capturedAtUnixMs"]),
        .expiresAtUnixMs = unsignedInteger(o["expiresAtUnixMs"]),
        .source = enumeration(o["source"], nlosSourceFromWire),
        .evidenceLevel = enumeration(o["evidenceLevel"], evidenceLevelFromWire),
        .algorithmVersion = text(o["algorithmVersion"]),
        .calibrationHash = text(o["calibrationHash"]),
        .provenance = {.sensorId = text(p["sensorId"]),
                       .sensorModel = text(p["sensorModel"]),
                       .firmwareVersion = text(p["firmwareVersion"]),
                       .transientKind = enumeration(p["transientKind"], transientKindFromWire),
                       .histogramPreserved = boolean(p["histogramPreserved"]),
                       .transport = enumeration(p["transport"], nlosTransportFromWire)},
        .tracks = {},
    };
    // An empty array is valid and leaves tracks empty. The number of tracks is not limited here
    // but in rules(), after all of them have been read.
    if (!o["tracks"].is_array()) {
        throw Malformed{};
    }
    for (const json& t : o["tracks"]) {
        e.tracks.push_back(track(t));
    }
    return e;
}

// Length is counted in bytes. The cast to unsigned char is needed because isalnum is undefined for
// negative values, which bytes of non-ASCII text can have where char is signed.
bool isIdentifier(const std::string& s) {
    if (s.empty() || s.size() > Decoder::maximumIdentifierBytes) {
        return false;
    }
    for (char c : s) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == ':' ||
              c == '_')) {
            return false;
        }
    }
    return true;
}

// Only lowercase hex digits pass. A digest of 64 zeros passes too; whether it is allowed depends
// on the source and evidence level, which rules() decides.
bool isDigest(const std::string& s) {
    return s.size() == 64 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Both bounds are included, so a confidence of exactly 0 or 1 is accepted.
bool inRange(double v, double low, double high) {
    return std::isfinite(v) && v >= low && v <= high;
}

bool vectorInRange(const Vector3& v, double low, double high) {
    return inRange(v.x, low, high) && inRange(v.y, low, high) && inRange(v.z, low, high);
}

// Returns the first broken rule, or nullopt if none is. Later checks lean on earlier ones, above
// all the timestamp subtractions, so moving a check can change results as well as which error is
// reported.
std::optional<Error> rules(const NLOSTrackEnvelope& e, std::uint64_t now) {
    const std::uint64_t maxInteger = Decoder::maximumInteroperableSequence;
    const auto& p = e.provenance;
    const bool zeroHash = e.calibrationHash == std::string(64, '0');
    if (e.schema != Decoder::schema) {
        return Error::invalidField("schema");
    }
    if (!isIdentifier(e.sessionId)) {
        return Error::invalidField("sessionId");
    }
    if (e.sequence > maxInteger) {
        return Error::invalidField("sequence");
    }
    if (e.capturedAtUnixMs > maxInteger || e.expiresAtUnixMs > maxInteger) {
        return Error::invalidField("timestamp");
    }
    if (!isIdentifier(e.algorithmVersion)) {
        return Error::invalidField("algorithmVersion");
    }
    if (!isDigest(e.calibrationHash)) {
        return Error::invalidField("calibrationHash");
    }
    // Refused whatever the source, so the source-specific branches below need not consider this
    // level.
    if (e.evidenceLevel == EvidenceLevel::l3Corroborated) {
        return Error::invalidField("evidenceLevel");
    }
    // Synthetic data must declare itself consistently: lowest evidence level, zero hash, and
    // replay for both transport and transient kind.
    if (e.source == NLOSSource::synthetic) {
        if (e.evidenceLevel != EvidenceLevel::l0Synthetic) {
            return Error::invalidField("evidenceLevel");
        }
        if (!zeroHash) {
            return Error::invalidField("calibrationHash");
        }
        if (p.transport != NLOSTransport::replay) {
            return Error::invalidField("provenance.transport");
        }
        if (p.transientKind != TransientKind::replay) {
            return Error::invalidField("provenance.transientKind");
        }
    } else if (e.evidenceLevel == EvidenceLevel::l2Calibrated && zeroHash) {
        // Outside synthetic data the zero hash is refused only at this level; other levels may
        // carry it.
        return Error::invalidField("calibrationHash");
    }
    // Equal times are refused as well. Once this passes, the unsigned subtraction in the next
    // check cannot wrap.
    if (e.expiresAtUnixMs <= e.capturedAtUnixMs) {
        return Error::invalidField("expiresAtUnixMs");
    }
    if (e.expiresAtUnixMs - e.capturedAtUnixMs > Decoder::maximumLifetimeMs) {
        return Error::excessiveLifetime();
    }
    // The expiry instant itself is already stale: with an expiry of 2000, a now of 1999 passes and
    // 2000 does not.
    if (now >= e.expiresAtUnixMs) {
        return Error::staleFrame();
    }
    // The first comparison guards the unsigned subtraction. With now 1000 and capture at 990, the
    // difference would wrap to a huge number and an ordinary past frame would be reported as
    // future-dated.
    if (e.capturedAtUnixMs > now && e.capturedAtUnixMs - now > Decoder::maximumFutureSkewMs) {
        return Error::futureDatedFrame();
    }
    if (!isIdentifier(p.sensorId)) {
        return Error::invalidField("provenance.sensorId");
    }
    if (!isIdentifier(p.sensorModel)) {
        return Error::invalidField("provenance.sensorModel");
    }
    if (!isIdentifier(p.firmwareVersion)) {
        return Error::invalidField("provenance.firmwareVersion");
    }
    if (e.source == NLOSSource::live) {
        if (e.evidenceLevel == EvidenceLevel::l0Synthetic) {
            return Error::invalidField("evidenceLevel");
        }
        const bool histogram = p.transientKind == TransientKind::rawHistogram ||
                               p.transientKind == TransientKind::compactNormalizedHistogram;
        const bool link =
            p.transport == NLOSTransport::usbSerial || p.transport == NLOSTransport::skeldaServer;
        // A wrong kind, an unpreserved histogram and a wrong transport all share this one error
        // field.
        if (!histogram || !p.histogramPreserved || !link) {
            return Error::invalidField("provenance.transientKind");
        }
    } else if (e.source == NLOSSource::replay) {
        if (p.transport != NLOSTransport::replay || p.transientKind != TransientKind::replay ||
            !p.histogramPreserved) {
            return Error::invalidField("provenance.transientKind");
        }
    }
    // Exactly maximumTracks is accepted. Checking here keeps the loop below from running over a
    // longer list.
    if (e.tracks.size() > Decoder::maximumTracks) {
        return Error::invalidField("tracks");
    }
    std::unordered_set<std::string> seen;
    for (const NLOSTrack& t : e.tracks) {
        if (!isIdentifier(t.trackId)) {
            return Error::invalidField("tracks.trackId");
        }
        if (!vectorInRange(t.positionM, -100, 100)) {
            return Error::invalidField("tracks.positionM");
        }
        if (!vectorInRange(t.velocityMps, -20, 20)) {
            return Error::invalidField("tracks.velocityMps");
        }
        if (!vectorInRange(t.covarianceDiagonalM2, 0, 10)) {
            return Error::invalidField("tracks.covarianceDiagonalM2");
        }
        if (!inRange(t.confidence, 0, 1)) {
            return Error::invalidField("tracks.confidence");
        }
        // Entropy has no upper limit here, so only negative and non-finite values are refused.
        if (!std::isfinite(t.posteriorEntropy) || t.posteriorEntropy < 0) {
            return Error::invalidField("tracks.posteriorEntropy");
        }
        if (!inRange(t.signalQuality, 0, 1)) {
            return Error::invalidField("tracks.signalQuality");
        }
        const auto& m = t.modalityContributions;
        // The two shares must also add up to 1 within a thousandth, which leaves room for
        // rounding: 0.6 and 0.4 pass, 0.6 and 0.3 give 0.9 and fail.
        if (!inRange(m.lidar, 0, 1) || !inRange(m.csi, 0, 1) || !inRange(m.lidar + m.csi, 0.999, 1.001)) {
            return Error::invalidField("tracks.modalityContributions");
        }
        // insert() reports false for an id already in the set. As this comes last, a repeated
        // track with a bad position is reported for its position, not its id.
        if (!seen.insert(t.trackId).second) {
            return Error::invalidField("tracks.trackId");
        }
    }
    return std::nullopt;
}

// Looks only at the length, so an oversized message is refused without being parsed. A message of
// exactly maximumFrameBytes passes.
std::optional<Error> sizeError(std::string_view bytes) {
    if (bytes.size() > static_cast<std::size_t>(Decoder::maximumFrameBytes)) {
        return Error::frameTooLarge(static_cast<std::int64_t>(bytes.size()), Decoder::maximumFrameBytes);
    }
    return std::nullopt;
}

} // namespace

Expected<NLOSTrackEnvelope, NLOSValidationError> decodeWithNlohmann(std::string_view bytes,
                                                                    std::uint64_t nowUnixMs) {
    if (auto error = sizeError(bytes)) {
        return unexpected(std::move(*error));
    }
    // The false argument turns off parse exceptions: invalid JSON, including extra text after the
    // value, yields a discarded value to test for instead.
    const json root = json::parse(bytes, nullptr, false);
    if (root.is_discarded()) {
        return unexpected(Error::malformedEnvelope());
    }
    NLOSTrackEnvelope e;
    try {
        e = envelope(root);
    } catch (const Malformed&) {
        return unexpected(Error::malformedEnvelope());
    }
    if (auto error = rules(e, nowUnixMs)) {
        return unexpected(std::move(*error));
    }
    return e;
}

Expected<NLOSAuthenticatedSession, NLOSValidationError>
decodeAuthenticatedWithNlohmann(std::string_view bytes, std::uint64_t nowUnixMs) {
    if (auto error = sizeError(bytes)) {
        return unexpected(std::move(*error));
    }
    const json root = json::parse(bytes, nullptr, false);
    // The order matters: the member reads are reached only once hasExactly has shown that the keys
    // exist.
    if (root.is_discarded() || !hasExactly(root, {"schema", "sessionId", "expiresAtUnixMs"}) ||
        !root["schema"].is_string() || !root["sessionId"].is_string() ||
        !root["expiresAtUnixMs"].is_number_unsigned()) {
        return unexpected(Error::malformedEnvelope());
    }
    NLOSAuthenticatedSession s{root["schema"].get<std::string>(), root["sessionId"].get<std::string>(),
                               root["expiresAtUnixMs"].get<std::uint64_t>()};
    if (s.schema != Decoder::authenticatedSchema) {
        return unexpected(Error::invalidField("authenticated.schema"));
    }
    if (!isIdentifier(s.sessionId)) {
        return unexpected(Error::invalidField("authenticated.sessionId"));
    }
    // Besides refusing expired sessions, this ensures that the expiry is later than now, so the
    // unsigned subtraction below cannot wrap.
    if (nowUnixMs >= s.expiresAtUnixMs) {
        return unexpected(Error::staleFrame());
    }
    if (s.expiresAtUnixMs > Decoder::maximumInteroperableSequence) {
        return unexpected(Error::invalidField("authenticated.expiresAtUnixMs"));
    }
    // The allowed clock skew is added to the lifetime, so an expiry exactly that sum ahead of now
    // still passes and one millisecond more does not.
    if (s.expiresAtUnixMs - nowUnixMs >
        Decoder::maximumAuthenticationLifetimeMs + Decoder::maximumFutureSkewMs) {
        return unexpected(Error::excessiveLifetime());
    }
    return s;
}

} // namespace skelda::bench
