/*
 * Predicts, independently of the decoder under test, what a message must decode to. Reading comes
 * first: readReference checks the size, parseStrict builds a JSON document, and a StructureReader
 * copies it into a record while noting faults. The expected...Outcome functions then turn that
 * reading into a value or an error, applying the rules only to well-formed input. An indeterminate
 * reading yields no prediction, because conforming decoders may differ there. The rule functions
 * return the first failure they meet, so the order of their checks is part of the expected result.
 */
#include "fuzz/ReferenceDecoder.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace skelda::fuzz {
namespace {

using Json = nlohmann::json;
using Error = NLOSValidationError;

constexpr std::size_t maximumFrameBytes = 262'144;
// This is 2^53 - 1; up to here a double holds each whole number exactly, so a reader that keeps
// numbers as doubles loses nothing.
constexpr std::uint64_t maximumInteroperable = 9'007'199'254'740'991ULL;

// Only wellFormed lets the record be judged by the rules. Indeterminate ends in no prediction,
// malformed in the malformedEnvelope error.
enum class Structure : std::uint8_t { wellFormed, indeterminate, malformed };

// Collects what the reading found; a clear fault outranks a point the decoder may decide either way.
class StructureReader {
public:
    Structure structure() const noexcept { return structure_; }
    // Malformed is final: it overwrites either other state, and indeterminate() changes nothing
    // but wellFormed. The order in which faults are found therefore does not affect the result.
    void malformed() noexcept { structure_ = Structure::malformed; }
    void indeterminate() noexcept {
        if (structure_ == Structure::wellFormed) {
            structure_ = Structure::indeterminate;
        }
    }

    // Exactly these member names, each once (nlohmann keeps one of duplicated names; the parse
    // callback reports duplicates separately).
    bool members(const Json& value, std::initializer_list<const char*> names) {
        // Equal counts plus the presence of each name rule out extra members without a second
        // loop. This relies on the names passed in being distinct. A true result is also what
        // makes the later lookups valid, since operator[] on a const nlohmann object requires the
        // key to exist.
        if (!value.is_object() || value.size() != names.size()) {
            malformed();
            return false;
        }
        for (const char* name : names) {
            if (!value.contains(name)) {
                malformed();
                return false;
            }
        }
        return true;
    }

    std::string text(const Json& value) {
        if (!value.is_string()) {
            malformed();
            return {};
        }
        return value.get<std::string>();
    }

    bool boolean(const Json& value) {
        if (!value.is_boolean()) {
            malformed();
            return false;
        }
        return value.get<bool>();
    }

    std::uint64_t unsignedInteger(const Json& value) {
        // The unsigned test has to come first, because is_number_integer is also true for unsigned
        // values. What is left for the second branch is a number written with a minus sign: -5 is
        // malformed, -0 undecided.
        if (value.is_number_unsigned()) {
            return value.get<std::uint64_t>();
        }
        if (value.is_number_integer()) {
            // Only "-0" is ambiguous: whole, not below zero, but written with a sign.
            if (value.get<std::int64_t>() == 0) {
                indeterminate();
            } else {
                malformed();
            }
            return 0;
        }
        if (value.is_number_float()) {
            const double number = value.get<double>();
            // The bound is 2^64, the first whole value that no longer fits the return type. So 7.0
            // is undecided, while 7.5, -1.0 and 1e20 are malformed. An integer literal too large
            // for 64 bits also arrives here, as nlohmann falls back to a double.
            if (std::isfinite(number) && number >= 0 && std::floor(number) == number &&
                number < 18'446'744'073'709'551'616.0) {
                indeterminate(); // 5e3, 7.0: accepting or rejecting is the decoder's choice
            } else {
                malformed();
            }
            return 0;
        }
        malformed();
        return 0;
    }

    // Whole numbers are accepted where a measure is expected, so 1 reads the same as 1.0. Unsigned
    // is tested before signed because a value above the int64 range would come out wrong through
    // the signed conversion.
    double number(const Json& value) {
        if (value.is_number_float()) {
            return value.get<double>();
        }
        if (value.is_number_unsigned()) {
            return static_cast<double>(value.get<std::uint64_t>());
        }
        if (value.is_number_integer()) {
            return static_cast<double>(value.get<std::int64_t>());
        }
        malformed();
        return 0;
    }

    // Wire values spelled out here rather than taken from the wire model, so that a fault there shows.
    template <class Enumeration>
    Enumeration enumeration(const Json& value,
                            std::initializer_list<std::pair<std::string_view, Enumeration>> wireValues) {
        // A value that is not a string comes back empty, matches no spelling and falls through to
        // malformed. Matching is exact, so a different letter case is a fault too.
        const std::string wire = text(value);
        for (const auto& [spelling, enumerator] : wireValues) {
            if (wire == spelling) {
                return enumerator;
            }
        }
        malformed();
        return Enumeration{};
    }

    // A record holds its schema as a constant, not a copy: a text that is neither schema stands as
    // one that no rule accepts.
    std::string_view schema(const Json& value) {
        const std::string wire = text(value);
        // The returned view points at a literal, not at the local string, so it stays valid after
        // the call. An unknown schema is not a structural fault: the record goes on to the rules,
        // which report invalidField for it. The same happens when the schema of one message kind
        // turns up in the other.
        for (const std::string_view known : {"skelda.nlos.track.v1", "skelda.nlos.authenticated.v1"}) {
            if (wire == known) {
                return known;
            }
        }
        return "(another schema)";
    }

    Vector3 vector(const Json& value) {
        Vector3 result;
        if (members(value, {"x", "y", "z"})) {
            result.x = number(value["x"]);
            result.y = number(value["y"]);
            result.z = number(value["z"]);
        }
        return result;
    }

private:
    Structure structure_ = Structure::wellFormed;
};

// Parses strictly; reports duplicate member names and leaves the parser-dependent cases undecided.
std::optional<Json> parseStrict(std::string_view bytes, StructureReader& reader) {
    // The mark only makes the input undecided; parsing goes on behind it so that a clear fault can
    // still turn the result into malformed.
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        reader.indeterminate(); // whether a byte order mark is skipped is the parser's choice
        bytes.remove_prefix(3);
    }
    // nlohmann::json ends its input at a NUL byte; JSON has no place for a raw one (only "\\u0000").
    if (bytes.find('\0') != std::string_view::npos) {
        reader.malformed();
        return std::nullopt;
    }
    // The names each open object was given: more than the object holds means one came twice.
    std::vector<std::size_t> namesGiven;
    bool duplicates = false;
    // The stack has one counter per open object, so nested objects are counted apart. For
    // {"a":{"b":1,"b":2}} the inner counter reaches 2 while the finished object holds 1 member,
    // which sets duplicates; the outer one compares 1 with 1.
    const Json::parser_callback_t callback = [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
        case Json::parse_event_t::object_start:
            namesGiven.push_back(0);
            break;
        case Json::parse_event_t::key:
            if (!namesGiven.empty()) {
                ++namesGiven.back();
            }
            break;
        case Json::parse_event_t::object_end:
            if (!namesGiven.empty()) {
                duplicates = duplicates || namesGiven.back() != parsed.size();
                namesGiven.pop_back();
            }
            break;
        default:
            break;
        }
        // Returning false would make nlohmann drop the value, and the counts compared at
        // object_end would no longer match the members kept.
        return true;
    };
    try {
        // The last two arguments turn exceptions on, which the handlers below depend on, and keep
        // comments an error.
        Json document = Json::parse(bytes.begin(), bytes.end(), callback, true, false);
        // The document is still returned, so a wrong type or missing member elsewhere can outrank
        // the duplicate and make the input malformed.
        if (duplicates) {
            reader.indeterminate();
        }
        return document;
    } catch (const Json::out_of_range&) {
        reader.indeterminate(); // a number beyond the double range
    } catch (const Json::parse_error& error) {
        // An escaped surrogate half without its partner is refused here; other parsers may let it in.
        if (std::string_view(error.what()).find("surrogate") != std::string_view::npos) {
            reader.indeterminate();
        } else {
            reader.malformed();
        }
    }
    return std::nullopt;
}

NLOSTrack readTrack(StructureReader& reader, const Json& value) {
    NLOSTrack track;
    // The member check must pass before any lookup below. On failure the default track is
    // returned, and the fault already noted keeps it from being judged.
    if (!reader.members(value,
                        {"trackId", "state", "positionM", "velocityMps", "covarianceDiagonalM2", "confidence",
                         "posteriorEntropy", "signalQuality", "modalityContributions"})) {
        return track;
    }
    track.trackId = reader.text(value["trackId"]);
    track.state = reader.enumeration<NLOSTrackState>(value["state"], {{"tracking", NLOSTrackState::tracking},
                                                                      {"degraded", NLOSTrackState::degraded},
                                                                      {"unknown", NLOSTrackState::unknown}});
    track.positionM = reader.vector(value["positionM"]);
    track.velocityMps = reader.vector(value["velocityMps"]);
    track.covarianceDiagonalM2 = reader.vector(value["covarianceDiagonalM2"]);
    track.confidence = reader.number(value["confidence"]);
    track.posteriorEntropy = reader.number(value["posteriorEntropy"]);
    track.signalQuality = reader.number(value["signalQuality"]);
    // The weights are an object of their own and need their own member check before they are read.
    const Json& weights = value["modalityContributions"];
    if (reader.members(weights, {"lidar", "csi"})) {
        track.modalityContributions.lidar = reader.number(weights["lidar"]);
        track.modalityContributions.csi = reader.number(weights["csi"]);
    }
    return track;
}

NLOSTrackEnvelope readEnvelope(StructureReader& reader, const Json& value) {
    NLOSTrackEnvelope envelope;
    // As in readTrack, nothing is looked up until the exact set of names is confirmed. Ranges and
    // combinations of fields are left to envelopeRuleFailure, so a well-typed but forbidden value
    // is still well formed here.
    if (!reader.members(value,
                        {"schema", "sessionId", "sequence", "capturedAtUnixMs", "expiresAtUnixMs", "source",
                         "evidenceLevel", "algorithmVersion", "calibrationHash", "provenance", "tracks"})) {
        return envelope;
    }
    envelope.schema = reader.schema(value["schema"]);
    envelope.sessionId = reader.text(value["sessionId"]);
    envelope.sequence = reader.unsignedInteger(value["sequence"]);
    envelope.capturedAtUnixMs = reader.unsignedInteger(value["capturedAtUnixMs"]);
    envelope.expiresAtUnixMs = reader.unsignedInteger(value["expiresAtUnixMs"]);
    envelope.source = reader.enumeration<NLOSSource>(
        value["source"],
        {{"live", NLOSSource::live}, {"replay", NLOSSource::replay}, {"synthetic", NLOSSource::synthetic}});
    envelope.evidenceLevel = reader.enumeration<EvidenceLevel>(
        value["evidenceLevel"], {{"l0_synthetic", EvidenceLevel::l0Synthetic},
                                 {"l1_measured", EvidenceLevel::l1Measured},
                                 {"l2_calibrated", EvidenceLevel::l2Calibrated},
                                 {"l3_corroborated", EvidenceLevel::l3Corroborated}});
    envelope.algorithmVersion = reader.text(value["algorithmVersion"]);
    envelope.calibrationHash = reader.text(value["calibrationHash"]);
    const Json& provenance = value["provenance"];
    if (reader.members(provenance, {"sensorId", "sensorModel", "firmwareVersion", "transientKind",
                                    "histogramPreserved", "transport"})) {
        envelope.provenance.sensorId = reader.text(provenance["sensorId"]);
        envelope.provenance.sensorModel = reader.text(provenance["sensorModel"]);
        envelope.provenance.firmwareVersion = reader.text(provenance["firmwareVersion"]);
        envelope.provenance.transientKind = reader.enumeration<TransientKind>(
            provenance["transientKind"],
            {{"raw_histogram", TransientKind::rawHistogram},
             {"compact_normalized_histogram", TransientKind::compactNormalizedHistogram},
             {"depth_only", TransientKind::depthOnly},
             {"replay", TransientKind::replay}});
        envelope.provenance.histogramPreserved = reader.boolean(provenance["histogramPreserved"]);
        envelope.provenance.transport = reader.enumeration<NLOSTransport>(
            provenance["transport"], {{"usb_serial", NLOSTransport::usbSerial},
                                      {"skelda_server", NLOSTransport::skeldaServer},
                                      {"replay", NLOSTransport::replay}});
    }
    const Json& tracks = value["tracks"];
    // Iterating a nlohmann object would visit its member values and iterating null would visit
    // nothing, so without this test both could pass for a list of tracks.
    if (!tracks.is_array()) {
        reader.malformed();
        return envelope;
    }
    // The number of tracks is not limited here. Seventeen sound tracks are well formed and fail
    // later as invalidField, but a broken seventeenth makes the whole message malformed.
    for (const Json& element : tracks) {
        envelope.tracks.push_back(readTrack(reader, element));
    }
    return envelope;
}

template <class Record, class ReadRecord>
ReferenceReading<Record> readReference(std::string_view bytes, ReadRecord readRecord) {
    using Reading = ReferenceReading<Record>;
    Reading reading;
    reading.bytes = bytes.size();
    // The size is judged before any parsing, so an oversized message is reported as too large even
    // if its content is broken. The count includes a byte order mark.
    if (bytes.size() > maximumFrameBytes) {
        reading.kind = Reading::Kind::tooLarge;
        return reading;
    }
    StructureReader reader;
    // When parsing gives no document the record keeps its defaults; parseStrict has by then noted
    // why, so the kind cannot be wellFormed.
    if (const auto document = parseStrict(bytes, reader)) {
        reading.record = readRecord(reader, *document);
    }
    switch (reader.structure()) {
    case Structure::wellFormed:
        reading.kind = Reading::Kind::wellFormed;
        break;
    case Structure::indeterminate:
        reading.kind = Reading::Kind::indeterminate;
        break;
    case Structure::malformed:
        reading.kind = Reading::Kind::malformed;
        break;
    }
    return reading;
}

// Both ends are included, so a position of exactly 100 passes. NaN and infinities fail whatever
// the limits are.
bool within(double value, double lowest, double highest) {
    return std::isfinite(value) && value >= lowest && value <= highest;
}

bool vectorWithin(const Vector3& v, double lowest, double highest) {
    return within(v.x, lowest, highest) && within(v.y, lowest, highest) && within(v.z, lowest, highest);
}

// Returns the first broken rule in this order, so a track with both a bad position and a bad
// confidence is reported for tracks.positionM.
std::optional<Error> trackRuleFailure(const NLOSTrack& track) {
    if (!isBoundedIdentifier(track.trackId)) {
        return Error::invalidField("tracks.trackId");
    }
    if (!vectorWithin(track.positionM, -100, 100)) {
        return Error::invalidField("tracks.positionM");
    }
    if (!vectorWithin(track.velocityMps, -20, 20)) {
        return Error::invalidField("tracks.velocityMps");
    }
    if (!vectorWithin(track.covarianceDiagonalM2, 0, 10)) {
        return Error::invalidField("tracks.covarianceDiagonalM2");
    }
    if (!within(track.confidence, 0, 1)) {
        return Error::invalidField("tracks.confidence");
    }
    // Entropy has no upper limit, unlike the other measures, but must still be finite.
    if (!std::isfinite(track.posteriorEntropy) || track.posteriorEntropy < 0) {
        return Error::invalidField("tracks.posteriorEntropy");
    }
    if (!within(track.signalQuality, 0, 1)) {
        return Error::invalidField("tracks.signalQuality");
    }
    const auto& weights = track.modalityContributions;
    // Each weight is checked alone before the sum, since 1.5 and -0.5 also add up to 1. The sum
    // has a tolerance for rounding: 0.6 and 0.4 pass, 0.6 and 0.41 do not.
    if (!within(weights.lidar, 0, 1) || !within(weights.csi, 0, 1) ||
        !within(weights.lidar + weights.csi, 0.999, 1.001)) {
        return Error::invalidField("tracks.modalityContributions");
    }
    return std::nullopt;
}

} // namespace

bool isBoundedIdentifier(std::string_view text) noexcept {
    if (text.empty() || text.size() > 64) {
        return false;
    }
    // The ranges are compared directly instead of through isalnum, so the locale has no influence
    // and bytes outside ASCII are refused.
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '.' || c == ':' || c == '_';
    });
}

bool isCalibrationDigest(std::string_view text) noexcept {
    // Upper-case hex digits are refused, so each digest has one spelling and can be compared as
    // text.
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

ReferenceReading<NLOSTrackEnvelope> readEnvelopeReference(std::string_view bytes) {
    return readReference<NLOSTrackEnvelope>(bytes, &readEnvelope);
}

ReferenceReading<NLOSAuthenticatedSession> readAuthenticatedReference(std::string_view bytes) {
    // A session has three members and no nested objects. If they are not exactly these, the
    // default session is returned with the fault noted in the reader.
    return readReference<NLOSAuthenticatedSession>(bytes, [](StructureReader& reader, const Json& value) {
        NLOSAuthenticatedSession session;
        if (reader.members(value, {"schema", "sessionId", "expiresAtUnixMs"})) {
            session.schema = reader.schema(value["schema"]);
            session.sessionId = reader.text(value["sessionId"]);
            session.expiresAtUnixMs = reader.unsignedInteger(value["expiresAtUnixMs"]);
        }
        return session;
    });
}

std::optional<Error> envelopeRuleFailure(const NLOSTrackEnvelope& e, std::uint64_t nowUnixMs) {
    const std::string zeroHash(64, '0');
    if (e.schema != "skelda.nlos.track.v1") {
        return Error::invalidField("schema");
    }
    if (!isBoundedIdentifier(e.sessionId)) {
        return Error::invalidField("sessionId");
    }
    if (e.sequence > maximumInteroperable) {
        return Error::invalidField("sequence");
    }
    // Both times share the path "timestamp", whichever of them is too large.
    if (e.capturedAtUnixMs > maximumInteroperable || e.expiresAtUnixMs > maximumInteroperable) {
        return Error::invalidField("timestamp");
    }
    if (!isBoundedIdentifier(e.algorithmVersion)) {
        return Error::invalidField("algorithmVersion");
    }
    if (!isCalibrationDigest(e.calibrationHash)) {
        return Error::invalidField("calibrationHash");
    }
    // This level is refused whatever the source, before the rules that depend on the source.
    if (e.evidenceLevel == EvidenceLevel::l3Corroborated) {
        return Error::invalidField("evidenceLevel");
    }
    // Sixty-four zeros pass as a digest and mean that there is no calibration. Synthetic frames
    // must carry them, l2Calibrated frames must not, and other combinations may have either.
    const bool uncalibrated = e.calibrationHash == zeroHash;
    if (e.source == NLOSSource::synthetic) {
        if (e.evidenceLevel != EvidenceLevel::l0Synthetic) {
            return Error::invalidField("evidenceLevel");
        }
        if (!uncalibrated) {
            return Error::invalidField("calibrationHash");
        }
        if (e.provenance.transport != NLOSTransport::replay) {
            return Error::invalidField("provenance.transport");
        }
        if (e.provenance.transientKind != TransientKind::replay) {
            return Error::invalidField("provenance.transientKind");
        }
    } else if (e.evidenceLevel == EvidenceLevel::l2Calibrated && uncalibrated) {
        return Error::invalidField("calibrationHash");
    }
    // This must come before the lifetime check: the times are unsigned, so an expiry before the
    // capture would wrap to a huge difference and be reported as excessiveLifetime. Equal times
    // are refused too.
    if (e.expiresAtUnixMs <= e.capturedAtUnixMs) {
        return Error::invalidField("expiresAtUnixMs");
    }
    // A lifetime of exactly 5000 ms passes, 5001 ms does not.
    if (e.expiresAtUnixMs - e.capturedAtUnixMs > 5'000) {
        return Error::excessiveLifetime();
    }
    // A frame is already stale in the millisecond in which it expires.
    if (nowUnixMs >= e.expiresAtUnixMs) {
        return Error::staleFrame();
    }
    // The first comparison keeps the unsigned subtraction from wrapping for frames captured in the
    // past. A capture time 1000 ms ahead of the clock passes, 1001 ms fails.
    if (e.capturedAtUnixMs > nowUnixMs && e.capturedAtUnixMs - nowUnixMs > 1'000) {
        return Error::futureDatedFrame();
    }
    if (!isBoundedIdentifier(e.provenance.sensorId)) {
        return Error::invalidField("provenance.sensorId");
    }
    if (!isBoundedIdentifier(e.provenance.sensorModel)) {
        return Error::invalidField("provenance.sensorModel");
    }
    if (!isBoundedIdentifier(e.provenance.firmwareVersion)) {
        return Error::invalidField("provenance.firmwareVersion");
    }
    const auto& p = e.provenance;
    if (e.source == NLOSSource::live) {
        if (e.evidenceLevel == EvidenceLevel::l0Synthetic) {
            return Error::invalidField("evidenceLevel");
        }
        const bool histogram = p.transientKind == TransientKind::rawHistogram ||
                               p.transientKind == TransientKind::compactNormalizedHistogram;
        const bool sensorLink =
            p.transport == NLOSTransport::usbSerial || p.transport == NLOSTransport::skeldaServer;
        // Any of the three faults is reported under the same path, even when the transport or the
        // histogram flag is the cause.
        if (!histogram || !p.histogramPreserved || !sensorLink) {
            return Error::invalidField("provenance.transientKind");
        }
    } else if (e.source == NLOSSource::replay) {
        if (p.transport != NLOSTransport::replay || p.transientKind != TransientKind::replay ||
            !p.histogramPreserved) {
            return Error::invalidField("provenance.transientKind");
        }
    }
    if (e.tracks.size() > 16) {
        return Error::invalidField("tracks");
    }
    // Each track passes its own rules before its id is compared with earlier ones, so a repeated
    // id on a track with a bad velocity is reported as the velocity. With at most 16 tracks the
    // pairs number no more than 120, and no set is needed.
    for (std::size_t i = 0; i < e.tracks.size(); ++i) {
        if (auto failure = trackRuleFailure(e.tracks[i])) {
            return failure;
        }
        for (std::size_t earlier = 0; earlier < i; ++earlier) {
            if (e.tracks[earlier].trackId == e.tracks[i].trackId) {
                return Error::invalidField("tracks.trackId");
            }
        }
    }
    return std::nullopt;
}

std::optional<Error> authenticatedRuleFailure(const NLOSAuthenticatedSession& s, std::uint64_t nowUnixMs) {
    if (s.schema != "skelda.nlos.authenticated.v1") {
        return Error::invalidField("authenticated.schema");
    }
    if (!isBoundedIdentifier(s.sessionId)) {
        return Error::invalidField("authenticated.sessionId");
    }
    // Expiry is judged before the range, and it guarantees that the subtraction below cannot wrap.
    if (nowUnixMs >= s.expiresAtUnixMs) {
        return Error::staleFrame();
    }
    if (s.expiresAtUnixMs > maximumInteroperable) {
        return Error::invalidField("authenticated.expiresAtUnixMs");
    }
    // With the clock at 1700000000000, an expiry of 1700003601000 is still accepted and one
    // millisecond later is not.
    if (s.expiresAtUnixMs - nowUnixMs > 3'601'000) {
        return Error::excessiveLifetime();
    }
    return std::nullopt;
}

namespace {
// An empty optional means that no prediction is made, which is different from an Expected holding
// an error. Callers must test the optional before comparing results.
template <class Record, class Rules>
std::optional<Expected<Record, Error>> expectedOutcome(ReferenceReading<Record> reading,
                                                       std::uint64_t nowUnixMs, Rules rules) {
    using Kind = typename ReferenceReading<Record>::Kind;
    switch (reading.kind) {
    case Kind::tooLarge:
        return Expected<Record, Error>(skelda::unexpected(Error::frameTooLarge(
            static_cast<std::int64_t>(reading.bytes), static_cast<std::int64_t>(maximumFrameBytes))));
    case Kind::malformed:
        return Expected<Record, Error>(skelda::unexpected(Error::malformedEnvelope()));
    case Kind::indeterminate:
        return std::nullopt;
    case Kind::wellFormed:
        break;
    }
    // The rules see the record before it is moved into the result; the move must stay last.
    if (auto failure = rules(reading.record, nowUnixMs)) {
        return Expected<Record, Error>(skelda::unexpected(std::move(*failure)));
    }
    return Expected<Record, Error>(std::move(reading.record));
}
} // namespace

std::optional<Expected<NLOSTrackEnvelope, Error>>
expectedEnvelopeOutcome(ReferenceReading<NLOSTrackEnvelope> reading, std::uint64_t nowUnixMs) {
    // The reading is taken by value and moved on, so a caller that still needs it has to pass a
    // copy.
    return expectedOutcome(std::move(reading), nowUnixMs, &envelopeRuleFailure);
}

std::optional<Expected<NLOSAuthenticatedSession, Error>>
expectedAuthenticatedOutcome(ReferenceReading<NLOSAuthenticatedSession> reading, std::uint64_t nowUnixMs) {
    return expectedOutcome(std::move(reading), nowUnixMs, &authenticatedRuleFailure);
}

} // namespace skelda::fuzz
