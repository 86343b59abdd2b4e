/*
 * Turns untrusted JSON bytes into a validated track envelope or an authenticated session, or into
 * the first error found. Both entry points follow the same path: check the size, parse a padded
 * copy, read the exact member set into a view struct, then apply the value rules and copy the
 * texts out. Structural failures all become one malformed error, while rule failures name a field
 * or a specific cause. The parsers and input buffer are shared by all calls on a thread, and the
 * views point into them, so a view must not outlive the next parse on that thread.
 */
#include "core/TrackEnvelopeDecoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <simdjson.h>

namespace skelda {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;
using Error = NLOSValidationError;

constexpr auto maximumBytes = static_cast<std::size_t>(TrackEnvelopeDecoder::maximumFrameBytes);
// simdjson may read up to SIMDJSON_PADDING bytes past the end of its input, so the buffer has to
// extend that far beyond the largest message.
constexpr std::size_t paddedCapacity = maximumBytes + simdjson::SIMDJSON_PADDING;
constexpr std::uint64_t maximumWireInteger = TrackEnvelopeDecoder::maximumInteroperableSequence;

// One parser and one padded input copy per thread, allocated once at the largest admissible
// message: the decoder holds no data of its own, and a message costs no allocation to parse.
struct ThreadParsers {
    simdjson::dom::parser dom{maximumBytes};
    simdjson::ondemand::parser onDemand{maximumBytes};
    std::unique_ptr<char[]> input = std::make_unique<char[]>(paddedCapacity);
    // Stays false if either parser could not reserve its memory. parseMessage then refuses each
    // message on this thread, which callers see as malformed.
    bool allocated = false;

    ThreadParsers() {
        allocated = dom.allocate(maximumBytes) == simdjson::SUCCESS &&
                    onDemand.allocate(maximumBytes) == simdjson::SUCCESS;
    }
};

ThreadParsers& threadParsers() {
    // Built on the first decode of each thread and reused afterwards. No lock is needed because no
    // other thread uses this instance.
    thread_local ThreadParsers parsers;
    return parsers;
}

// --- structure -------------------------------------------------------------------------------

// Lists the members of an object in the order of `names`. Fails on a member missing, one too many
// or one named twice: the member set must match exactly.
template <std::size_t N>
bool readMembers(element value, const std::array<std::string_view, N>& names, std::array<element, N>& out) {
    // An unknown key leaves i == N, and the shift below runs before that case is tested. N
    // therefore has to be a valid shift count for 32 bits.
    static_assert(N < 32);
    simdjson::dom::object object;
    if (value.get_object().get(object) != simdjson::SUCCESS) {
        return false;
    }
    // One bit per name, so members may arrive in any order. For x, y, z the full mask is (1 << 3)
    // - 1 = 7: the order z, x, y sets 4, 1, 2 and passes, while a missing y leaves 5 and fails. A
    // repeated key finds its bit already set.
    std::uint32_t seen = 0;
    for (const auto& [key, member] : object) {
        std::size_t i = 0;
        while (i < N && names[i] != key) {
            ++i;
        }
        const std::uint32_t bit = std::uint32_t{1} << i;
        if (i == N || (seen & bit) != 0) {
            return false;
        }
        seen |= bit;
        out[i] = member;
    }
    return seen == (std::uint32_t{1} << N) - 1;
}

bool readText(element value, std::string_view& out) {
    return value.get_string().get(out) == simdjson::SUCCESS;
}

bool readBool(element value, bool& out) {
    return value.get_bool().get(out) == simdjson::SUCCESS;
}

// The parser types a number by its spelling, so 5 arrives as an integer and 5.0 as a double. Both
// are accepted here, and integers too large for an exact double are rounded. Range checks come
// later, in checkTrack.
bool readDouble(element value, double& out) {
    switch (value.type()) {
    case element_type::DOUBLE:
        return value.get_double().get(out) == simdjson::SUCCESS;
    case element_type::INT64: {
        std::int64_t v = 0;
        if (value.get_int64().get(v) != simdjson::SUCCESS) {
            return false;
        }
        out = static_cast<double>(v);
        return true;
    }
    case element_type::UINT64: {
        std::uint64_t v = 0;
        if (value.get_uint64().get(v) != simdjson::SUCCESS) {
            return false;
        }
        out = static_cast<double>(v);
        return true;
    }
    default:
        return false;
    }
}

// A non-negative whole number written as a plain integer. The parser types a fraction or an
// exponent (7.0, 5e3) as a double, which fails here. It types "-0" as the integer 0, so a zero
// is flagged for a look at its spelling once the structure is otherwise known to be sound.
bool readUnsigned(element value, std::uint64_t& out, bool& zeroToRecheck) {
    switch (value.type()) {
    // The parser uses this type only for values above the int64 maximum, so zero cannot occur here
    // and needs no flag. Such values pass as structure and are refused by the later range rules.
    case element_type::UINT64:
        return value.get_uint64().get(out) == simdjson::SUCCESS;
    case element_type::INT64: {
        std::int64_t v = 0;
        if (value.get_int64().get(v) != simdjson::SUCCESS || v < 0) {
            return false;
        }
        out = static_cast<std::uint64_t>(v);
        // The flag is only ever raised, never cleared, so a zero in one member is still remembered
        // after the next members are read.
        zeroToRecheck = zeroToRecheck || v == 0;
        return true;
    }
    default:
        return false;
    }
}

// The enum type is deduced from both the converter and the target, so pairing a converter with the
// wrong field does not compile. A text the converter does not know counts as a structural failure,
// not as a rule failure.
template <class E>
bool readEnum(element value, std::optional<E> (*fromWire)(std::string_view) noexcept, E& out) {
    std::string_view text;
    if (!readText(value, text)) {
        return false;
    }
    const auto decoded = fromWire(text);
    if (!decoded) {
        return false;
    }
    out = *decoded;
    return true;
}

// The indices into m follow the order of names, so the two must change together. The && chain
// matters as well: the elements in m are usable only once readMembers has returned true. The other
// object readers below work the same way.
bool readVector3(element value, Vector3& out) {
    static constexpr std::array<std::string_view, 3> names{"x", "y", "z"};
    std::array<element, 3> m;
    return readMembers(value, names, m) && readDouble(m[0], out.x) && readDouble(m[1], out.y) &&
           readDouble(m[2], out.z);
}

bool readModalities(element value, ModalityContributions& out) {
    static constexpr std::array<std::string_view, 2> names{"lidar", "csi"};
    std::array<element, 2> m;
    return readMembers(value, names, m) && readDouble(m[0], out.lidar) && readDouble(m[1], out.csi);
}

// Texts of a decoded message still point into the thread's parser; they are copied into the
// record only once every rule has passed.
struct ProvenanceView {
    std::string_view sensorId;
    std::string_view sensorModel;
    std::string_view firmwareVersion;
    TransientKind transientKind = TransientKind::replay;
    bool histogramPreserved = false;
    NLOSTransport transport = NLOSTransport::replay;
};

struct TrackView {
    std::string_view trackId;
    NLOSTrackState state = NLOSTrackState::unknown;
    Vector3 positionM;
    Vector3 velocityMps;
    Vector3 covarianceDiagonalM2;
    double confidence = 0;
    double posteriorEntropy = 0;
    double signalQuality = 0;
    ModalityContributions modalityContributions;
};

struct EnvelopeView {
    std::string_view schema;
    std::string_view sessionId;
    std::uint64_t sequence = 0;
    std::uint64_t capturedAtUnixMs = 0;
    std::uint64_t expiresAtUnixMs = 0;
    NLOSSource source = NLOSSource::synthetic;
    EvidenceLevel evidenceLevel = EvidenceLevel::l0Synthetic;
    std::string_view algorithmVersion;
    std::string_view calibrationHash;
    ProvenanceView provenance;
    // Only the first maximumTracks are kept; a longer list is still checked for structure and
    // then fails the track-count rule.
    std::array<TrackView, TrackEnvelopeDecoder::maximumTracks> tracks;
    std::size_t trackCount = 0;
    // Raised when sequence or either timestamp was read as zero; decode then looks at how those
    // members were spelled.
    bool zeroToRecheck = false;
};

struct AcknowledgementView {
    std::string_view schema;
    std::string_view sessionId;
    std::uint64_t expiresAtUnixMs = 0;
    bool zeroToRecheck = false;
};

bool readProvenance(element value, ProvenanceView& out) {
    static constexpr std::array<std::string_view, 6> names{
        "sensorId", "sensorModel", "firmwareVersion", "transientKind", "histogramPreserved", "transport"};
    std::array<element, 6> m;
    return readMembers(value, names, m) && readText(m[0], out.sensorId) && readText(m[1], out.sensorModel) &&
           readText(m[2], out.firmwareVersion) && readEnum(m[3], transientKindFromWire, out.transientKind) &&
           readBool(m[4], out.histogramPreserved) && readEnum(m[5], nlosTransportFromWire, out.transport);
}

bool readTrack(element value, TrackView& out) {
    static constexpr std::array<std::string_view, 9> names{"trackId",
                                                           "state",
                                                           "positionM",
                                                           "velocityMps",
                                                           "covarianceDiagonalM2",
                                                           "confidence",
                                                           "posteriorEntropy",
                                                           "signalQuality",
                                                           "modalityContributions"};
    std::array<element, 9> m;
    return readMembers(value, names, m) && readText(m[0], out.trackId) &&
           readEnum(m[1], nlosTrackStateFromWire, out.state) && readVector3(m[2], out.positionM) &&
           readVector3(m[3], out.velocityMps) && readVector3(m[4], out.covarianceDiagonalM2) &&
           readDouble(m[5], out.confidence) && readDouble(m[6], out.posteriorEntropy) &&
           readDouble(m[7], out.signalQuality) && readModalities(m[8], out.modalityContributions);
}

bool readTracks(element value, EnvelopeView& out) {
    simdjson::dom::array array;
    if (value.get_array().get(array) != simdjson::SUCCESS) {
        return false;
    }
    // Scratch target for tracks beyond the array. Each extra one overwrites the last, but it is
    // still read in full, so a broken surplus track makes the message malformed instead of failing
    // the count rule.
    TrackView overflow;
    std::size_t count = 0;
    for (element item : array) {
        TrackView& target = count < out.tracks.size() ? out.tracks[count] : overflow;
        if (!readTrack(item, target)) {
            return false;
        }
        ++count;
    }
    // This is the true length of the list and can exceed tracks.size(). It must not be used as an
    // index bound until checkEnvelope has applied the count rule.
    out.trackCount = count;
    return true;
}

// Checks structure and types only; no range, identifier or time rule is applied here. The first
// failing read ends the chain and leaves the view partly filled, so the caller must discard it on
// false.
bool readEnvelope(element root, EnvelopeView& out) {
    static constexpr std::array<std::string_view, 11> names{
        "schema",          "sessionId",  "sequence",      "capturedAtUnixMs",
        "expiresAtUnixMs", "source",     "evidenceLevel", "algorithmVersion",
        "calibrationHash", "provenance", "tracks"};
    std::array<element, 11> m;
    return readMembers(root, names, m) && readText(m[0], out.schema) && readText(m[1], out.sessionId) &&
           readUnsigned(m[2], out.sequence, out.zeroToRecheck) &&
           readUnsigned(m[3], out.capturedAtUnixMs, out.zeroToRecheck) &&
           readUnsigned(m[4], out.expiresAtUnixMs, out.zeroToRecheck) &&
           readEnum(m[5], nlosSourceFromWire, out.source) &&
           readEnum(m[6], evidenceLevelFromWire, out.evidenceLevel) && readText(m[7], out.algorithmVersion) &&
           readText(m[8], out.calibrationHash) && readProvenance(m[9], out.provenance) &&
           readTracks(m[10], out);
}

bool readAcknowledgement(element root, AcknowledgementView& out) {
    static constexpr std::array<std::string_view, 3> names{"schema", "sessionId", "expiresAtUnixMs"};
    std::array<element, 3> m;
    return readMembers(root, names, m) && readText(m[0], out.schema) && readText(m[1], out.sessionId) &&
           readUnsigned(m[2], out.expiresAtUnixMs, out.zeroToRecheck);
}

// True when a top-level member named in `names` is a number written with a minus sign. Reached
// only when an integer member read as zero, so the common message pays no second pass.
bool hasMinusSignedMember(ThreadParsers& parsers, std::size_t length,
                          std::initializer_list<std::string_view> names) {
    // The on-demand parser is used because it exposes the raw number token, which the DOM has
    // already converted. It scans the bytes still in the input buffer, and as a separate parser it
    // leaves the DOM texts held by the view intact.
    simdjson::ondemand::document document;
    simdjson::ondemand::object object;
    if (parsers.onDemand.iterate(parsers.input.get(), length, paddedCapacity).get(document) !=
            simdjson::SUCCESS ||
        document.get_object().get(object) != simdjson::SUCCESS) {
        // Any failure in this second pass counts as a minus sign, so the message is rejected
        // rather than accepted unchecked.
        return true;
    }
    for (auto fieldResult : object) {
        simdjson::ondemand::field field;
        std::string_view key;
        if (std::move(fieldResult).get(field) != simdjson::SUCCESS ||
            field.unescaped_key().get(key) != simdjson::SUCCESS) {
            return true;
        }
        if (std::find(names.begin(), names.end(), key) == names.end()) {
            continue;
        }
        const std::string_view token = field.value().raw_json_token();
        // Negative values were already refused by readUnsigned, so a minus sign found here belongs
        // to a zero. "sequence": -0 is caught, while "sequence": 0 passes.
        if (!token.empty() && token.front() == '-') {
            return true;
        }
    }
    return false;
}

// Parses one message with the thread's parser. The returned root lives until the next parse on
// this thread.
std::optional<element> parseMessage(ThreadParsers& parsers, std::string_view bytes) {
    // The caller must have run checkSize first, because the copy below relies on the message
    // fitting the buffer.
    if (!parsers.allocated) {
        return std::nullopt;
    }
    char* input = parsers.input.get();
    // An empty view may have a null data pointer, which memcpy does not allow even for zero bytes.
    if (!bytes.empty()) {
        std::memcpy(input, bytes.data(), bytes.size());
    }
    // The buffer is reused, so bytes of an earlier, longer message may follow this one. Clearing
    // the padding keeps them out of the parser's reach.
    std::memset(input + bytes.size(), 0, simdjson::SIMDJSON_PADDING);
    element root;
    // The false argument tells simdjson that the input is already padded, so it makes no copy of
    // its own.
    if (parsers.dom.parse(input, bytes.size(), false).get(root) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    return root;
}

// --- rules -----------------------------------------------------------------------------------

bool isBoundedIdentifier(std::string_view text) {
    if (text.empty() || text.size() > TrackEnvelopeDecoder::maximumIdentifierBytes) {
        return false;
    }
    for (const char c : text) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                             c == '-' || c == '.' || c == ':' || c == '_';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

constexpr std::size_t calibrationDigestBytes = 64;

// Only lowercase hexadecimal passes, so one digest has exactly one accepted spelling.
bool isCalibrationDigest(std::string_view text) {
    if (text.size() != calibrationDigestBytes) {
        return false;
    }
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// Meaningful only after isCalibrationDigest has passed, since an empty text would also count as
// zero.
bool isZeroCalibrationHash(std::string_view digest) {
    return digest.find_first_not_of('0') == std::string_view::npos;
}

// Both bounds are inclusive. NaN and infinities fail whatever the bounds are.
bool within(double v, double low, double high) {
    return std::isfinite(v) && v >= low && v <= high;
}

bool eachComponentWithin(const Vector3& v, double low, double high) {
    return within(v.x, low, high) && within(v.y, low, high) && within(v.z, low, high);
}

// Ids seen so far in one envelope; at most maximumTracks, so a fixed open-addressed table of
// twice that size never fills and needs no allocation.
class TrackIdSet {
public:
    // False when the id was already present.
    bool insert(std::string_view id) {
        // The mask stands in for a modulo and reaches every slot only if the table size is a power
        // of two, so maximumTracks has to stay one.
        std::size_t slot = std::hash<std::string_view>{}(id) & (slots_.size() - 1);
        // A null data pointer marks a free slot. This works because each id has passed
        // isBoundedIdentifier before insertion and is therefore not empty.
        while (slots_[slot].data() != nullptr) {
            if (slots_[slot] == id) {
                return false;
            }
            // Linear probing with wrap-around: in a table of 8 slots, a taken slot 7 leads to (7 +
            // 1) & 7 = 0. The search ends because at least half of the slots stay free.
            slot = (slot + 1) & (slots_.size() - 1);
        }
        slots_[slot] = id;
        return true;
    }

private:
    std::array<std::string_view, 2 * TrackEnvelopeDecoder::maximumTracks> slots_{};
};

// Returns the first broken rule, so the order of the checks decides which field is reported. The
// trackId check also has to pass before the id may enter a TrackIdSet.
std::optional<Error> checkTrack(const TrackView& t) {
    if (!isBoundedIdentifier(t.trackId)) {
        return Error::invalidField("tracks.trackId");
    }
    if (!eachComponentWithin(t.positionM, -100, 100)) {
        return Error::invalidField("tracks.positionM");
    }
    if (!eachComponentWithin(t.velocityMps, -20, 20)) {
        return Error::invalidField("tracks.velocityMps");
    }
    if (!eachComponentWithin(t.covarianceDiagonalM2, 0, 10)) {
        return Error::invalidField("tracks.covarianceDiagonalM2");
    }
    if (!within(t.confidence, 0, 1)) {
        return Error::invalidField("tracks.confidence");
    }
    // Entropy has a lower bound but no upper one, so within() does not fit here.
    if (!std::isfinite(t.posteriorEntropy) || t.posteriorEntropy < 0) {
        return Error::invalidField("tracks.posteriorEntropy");
    }
    if (!within(t.signalQuality, 0, 1)) {
        return Error::invalidField("tracks.signalQuality");
    }
    const auto& m = t.modalityContributions;
    // The two shares must add up to one, with a tolerance for rounded decimals: 0.7 + 0.2995 =
    // 0.9995 passes, while 0.5 + 0.4 = 0.9 fails.
    if (!within(m.lidar, 0, 1) || !within(m.csi, 0, 1) || !within(m.lidar + m.csi, 0.999, 1.001)) {
        return Error::invalidField("tracks.modalityContributions");
    }
    return std::nullopt;
}

// Applies the rules in a fixed order and returns the first failure, so moving a check changes the
// error reported for a message that breaks several. Some checks also depend on earlier ones: the
// time arithmetic needs the range checks, and the track loop needs the count check.
std::optional<Error> checkEnvelope(const EnvelopeView& e, std::uint64_t nowUnixMs) {
    const ProvenanceView& p = e.provenance;
    if (e.schema != TrackEnvelopeDecoder::schema) {
        return Error::invalidField("schema");
    }
    if (!isBoundedIdentifier(e.sessionId)) {
        return Error::invalidField("sessionId");
    }
    if (e.sequence > maximumWireInteger) {
        return Error::invalidField("sequence");
    }
    if (e.capturedAtUnixMs > maximumWireInteger || e.expiresAtUnixMs > maximumWireInteger) {
        return Error::invalidField("timestamp");
    }
    if (!isBoundedIdentifier(e.algorithmVersion)) {
        return Error::invalidField("algorithmVersion");
    }
    if (!isCalibrationDigest(e.calibrationHash)) {
        return Error::invalidField("calibrationHash");
    }
    // This level has a wire spelling and parses, but it is refused here for every source.
    if (e.evidenceLevel == EvidenceLevel::l3Corroborated) {
        return Error::invalidField("evidenceLevel");
    }

    const bool zeroHash = isZeroCalibrationHash(e.calibrationHash);
    // A synthetic frame must be marked as such throughout: lowest level, zero hash, and replay for
    // both transport and transient kind. histogramPreserved is left free.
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
        return Error::invalidField("calibrationHash");
    }

    // Both timestamps are at most 2^53 - 1 here, so the differences cannot wrap.
    if (e.expiresAtUnixMs <= e.capturedAtUnixMs) {
        return Error::invalidField("expiresAtUnixMs");
    }
    // A lifetime of exactly the maximum is still accepted.
    if (e.expiresAtUnixMs - e.capturedAtUnixMs > TrackEnvelopeDecoder::maximumLifetimeMs) {
        return Error::excessiveLifetime();
    }
    // The expiry instant itself counts as expired: with expiresAtUnixMs 1000, a clock of 999
    // passes and 1000 is stale.
    if (nowUnixMs >= e.expiresAtUnixMs) {
        return Error::staleFrame();
    }
    // The comparison has to come before the subtraction. These are unsigned values, so a capture
    // time in the past would wrap to a huge skew.
    if (e.capturedAtUnixMs > nowUnixMs &&
        e.capturedAtUnixMs - nowUnixMs > TrackEnvelopeDecoder::maximumFutureSkewMs) {
        return Error::futureDatedFrame();
    }

    if (!isBoundedIdentifier(p.sensorId)) {
        return Error::invalidField("provenance.sensorId");
    }
    if (!isBoundedIdentifier(p.sensorModel)) {
        return Error::invalidField("provenance.sensorModel");
    }
    if (!isBoundedIdentifier(p.firmwareVersion)) {
        return Error::invalidField("provenance.firmwareVersion");
    }
    switch (e.source) {
    // A live frame needs a level above synthetic, a preserved histogram and a sensor link. The
    // last three conditions share one error, so a wrong transport is reported as
    // provenance.transientKind too.
    case NLOSSource::live: {
        if (e.evidenceLevel == EvidenceLevel::l0Synthetic) {
            return Error::invalidField("evidenceLevel");
        }
        const bool histogram = p.transientKind == TransientKind::rawHistogram ||
                               p.transientKind == TransientKind::compactNormalizedHistogram;
        const bool sensorLink =
            p.transport == NLOSTransport::usbSerial || p.transport == NLOSTransport::skeldaServer;
        if (!histogram || !p.histogramPreserved || !sensorLink) {
            return Error::invalidField("provenance.transientKind");
        }
        break;
    }
    // A replay is tied to replay transport and kind with a preserved histogram, but unlike a live
    // frame it may carry l0Synthetic.
    case NLOSSource::replay:
        if (p.transport != NLOSTransport::replay || p.transientKind != TransientKind::replay ||
            !p.histogramPreserved) {
            return Error::invalidField("provenance.transientKind");
        }
        break;
    case NLOSSource::synthetic:
        break;
    }

    // Must come before the loop, because trackCount may be larger than the array it indexes.
    if (e.trackCount > TrackEnvelopeDecoder::maximumTracks) {
        return Error::invalidField("tracks");
    }
    TrackIdSet seen;
    for (std::size_t i = 0; i < e.trackCount; ++i) {
        if (auto failure = checkTrack(e.tracks[i])) {
            return failure;
        }
        // Ids have to be unique within one envelope. A duplicate gives the same error as an
        // invalid id.
        if (!seen.insert(e.tracks[i].trackId)) {
            return Error::invalidField("tracks.trackId");
        }
    }
    return std::nullopt;
}

// Requires a view that checkEnvelope has accepted, since trackCount is used directly as an index
// bound. It must also run before the next parse on this thread, while the viewed texts still
// exist.
NLOSTrackEnvelope materialize(const EnvelopeView& e) {
    NLOSTrackEnvelope envelope;
    envelope.schema = e.schema;
    envelope.sessionId = e.sessionId;
    envelope.sequence = e.sequence;
    envelope.capturedAtUnixMs = e.capturedAtUnixMs;
    envelope.expiresAtUnixMs = e.expiresAtUnixMs;
    envelope.source = e.source;
    envelope.evidenceLevel = e.evidenceLevel;
    envelope.algorithmVersion = e.algorithmVersion;
    envelope.calibrationHash = e.calibrationHash;
    envelope.provenance = NLOSProvenance{
        .sensorId = std::string(e.provenance.sensorId),
        .sensorModel = std::string(e.provenance.sensorModel),
        .firmwareVersion = std::string(e.provenance.firmwareVersion),
        .transientKind = e.provenance.transientKind,
        .histogramPreserved = e.provenance.histogramPreserved,
        .transport = e.provenance.transport,
    };
    envelope.tracks.reserve(e.trackCount);
    for (std::size_t i = 0; i < e.trackCount; ++i) {
        const TrackView& t = e.tracks[i];
        envelope.tracks.push_back(NLOSTrack{
            .trackId = std::string(t.trackId),
            .state = t.state,
            .positionM = t.positionM,
            .velocityMps = t.velocityMps,
            .covarianceDiagonalM2 = t.covarianceDiagonalM2,
            .confidence = t.confidence,
            .posteriorEntropy = t.posteriorEntropy,
            .signalQuality = t.signalQuality,
            .modalityContributions = t.modalityContributions,
        });
    }
    return envelope;
}

// Has to run before parseMessage, whose buffer holds at most maximumBytes plus padding. A message
// of exactly maximumBytes is accepted.
std::optional<Error> checkSize(std::string_view bytes) {
    if (bytes.size() > maximumBytes) {
        return Error::frameTooLarge(static_cast<std::int64_t>(bytes.size()),
                                    TrackEnvelopeDecoder::maximumFrameBytes);
    }
    return std::nullopt;
}

} // namespace

// The clock is passed in, so the result depends only on the bytes and nowUnixMs.
Expected<ValidatedTrackEnvelope, NLOSValidationError>
TrackEnvelopeDecoder::decode(std::string_view bytes, std::uint64_t nowUnixMs) const {
    if (auto tooLarge = checkSize(bytes)) {
        return unexpected(std::move(*tooLarge));
    }
    ThreadParsers& parsers = threadParsers();
    const auto root = parseMessage(parsers, bytes);
    EnvelopeView view;
    // Evaluation order matters: the view is read only if parsing succeeded, and the spelling pass
    // runs only on a sound structure that contained a zero.
    if (!root || !readEnvelope(*root, view) ||
        (view.zeroToRecheck &&
         hasMinusSignedMember(parsers, bytes.size(), {"sequence", "capturedAtUnixMs", "expiresAtUnixMs"}))) {
        return unexpected(Error::malformedEnvelope());
    }
    if (auto failure = checkEnvelope(view, nowUnixMs)) {
        return unexpected(std::move(*failure));
    }
    return ValidatedTrackEnvelope(materialize(view));
}

// Takes the same path as decode with a three-member message, but applies its rules inline and
// reports fields under the "authenticated." prefix.
Expected<NLOSAuthenticatedSession, NLOSValidationError>
TrackEnvelopeDecoder::decodeAuthenticated(std::string_view bytes, std::uint64_t nowUnixMs) const {
    if (auto tooLarge = checkSize(bytes)) {
        return unexpected(std::move(*tooLarge));
    }
    ThreadParsers& parsers = threadParsers();
    const auto root = parseMessage(parsers, bytes);
    AcknowledgementView view;
    // An expiry written as -0 is malformed, whereas a plain 0 passes this step and is then
    // reported as stale.
    if (!root || !readAcknowledgement(*root, view) ||
        (view.zeroToRecheck && hasMinusSignedMember(parsers, bytes.size(), {"expiresAtUnixMs"}))) {
        return unexpected(Error::malformedEnvelope());
    }
    if (view.schema != authenticatedSchema) {
        return unexpected(Error::invalidField("authenticated.schema"));
    }
    if (!isBoundedIdentifier(view.sessionId)) {
        return unexpected(Error::invalidField("authenticated.sessionId"));
    }
    // Staleness before range, unlike the envelope.
    if (nowUnixMs >= view.expiresAtUnixMs) {
        return unexpected(Error::staleFrame());
    }
    if (view.expiresAtUnixMs > maximumWireInteger) {
        return unexpected(Error::invalidField("authenticated.expiresAtUnixMs"));
    }
    // The message has no capture time, so the lifetime is measured from the caller's clock, with
    // the allowed skew added on top. The staleness check above guarantees that expiresAtUnixMs is
    // larger, so the subtraction cannot wrap.
    if (view.expiresAtUnixMs - nowUnixMs > maximumAuthenticationLifetimeMs + maximumFutureSkewMs) {
        return unexpected(Error::excessiveLifetime());
    }
    return NLOSAuthenticatedSession{
        .schema = std::string(view.schema),
        .sessionId = std::string(view.sessionId),
        .expiresAtUnixMs = view.expiresAtUnixMs,
    };
}

} // namespace skelda
