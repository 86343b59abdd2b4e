#include "core/wire/TrackEnvelopeDecoder.h"

#include "core/wire/AcknowledgementRules.h"
#include "core/wire/EnvelopeRules.h"
#include "core/wire/WireObjectReader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace skelda {
namespace {

using Error = NLOSValidationError;
using namespace wire;

constexpr auto maximumBytes = static_cast<std::size_t>(TrackEnvelopeDecoder::maximumFrameBytes);
constexpr std::size_t paddedCapacity = maximumBytes + simdjson::SIMDJSON_PADDING;

// One parser and one padded input copy per thread, allocated once at the largest admissible
// message: the decoder holds no data of its own, and a message costs no allocation to parse.
// The track views of a message live there too, the last one taking every track past the limit.
struct ThreadParser {
    ondemand::parser parser{maximumBytes};
    std::unique_ptr<char[]> input = std::make_unique<char[]>(paddedCapacity);
    bool allocated = parser.allocate(maximumBytes) == simdjson::SUCCESS;
    std::array<TrackView, TrackEnvelopeDecoder::maximumTracks + 1> tracks;
};

ThreadParser& threadParser() {
    thread_local ThreadParser parser;
    return parser;
}

// --- structure of the two messages -----------------------------------------------------------

// Each object's visitor is inlined into its member loop (always_inline): a call per member would
// cost more than reading most values.

// Member orders shared by the objects of one message.
struct MemberOrders {
    MemberOrder<11> envelope;
    MemberOrder<6> provenance;
    MemberOrder<9> track;
    MemberOrder<3> vector;
    MemberOrder<2> modalities;
};

[[gnu::always_inline]] inline bool readVector3(ondemand::value value, Vector3& out, MemberOrder<3>& order) {
    static constexpr auto names = memberNames({"x", "y", "z"});
    return readObject(
        value, names, order, [&](std::size_t i, ondemand::value v) __attribute__((always_inline)) {
            return readDouble(v, i == 0 ? out.x : i == 1 ? out.y : out.z);
        });
}

[[gnu::always_inline]] inline bool readModalities(ondemand::value value, ModalityContributions& out,
                                                  MemberOrder<2>& order) {
    static constexpr auto names = memberNames({"lidar", "csi"});
    return readObject(
        value, names, order, [&](std::size_t i, ondemand::value v) __attribute__((always_inline)) {
            return readDouble(v, i == 0 ? out.lidar : out.csi);
        });
}

bool readProvenance(ondemand::value value, ProvenanceView& out, MemberOrder<6>& order) {
    static constexpr auto names = memberNames(
        {"sensorId", "sensorModel", "firmwareVersion", "transientKind", "histogramPreserved", "transport"});
    return readObject(
        value, names, order, [&](std::size_t i, ondemand::value v) __attribute__((always_inline)) {
            switch (i) {
            case 0:
                return readText(v, out.sensorId);
            case 1:
                return readText(v, out.sensorModel);
            case 2:
                return readText(v, out.firmwareVersion);
            case 3:
                return readEnum(v, transientKindFromWire, out.transientKind);
            case 4:
                return readBool(v, out.histogramPreserved);
            default:
                return readEnum(v, nlosTransportFromWire, out.transport);
            }
        });
}

bool readTrack(ondemand::value value, TrackView& out, MemberOrders& orders) {
    static constexpr auto names =
        memberNames({"trackId", "state", "positionM", "velocityMps", "covarianceDiagonalM2", "confidence",
                     "posteriorEntropy", "signalQuality", "modalityContributions"});
    return readObject(
        value, names, orders.track, [&](std::size_t i, ondemand::value v) __attribute__((always_inline)) {
            switch (i) {
            case 0:
                return readText(v, out.trackId);
            case 1:
                return readEnum(v, nlosTrackStateFromWire, out.state);
            case 2:
                return readVector3(v, out.positionM, orders.vector);
            case 3:
                return readVector3(v, out.velocityMps, orders.vector);
            case 4:
                return readVector3(v, out.covarianceDiagonalM2, orders.vector);
            case 5:
                return readDouble(v, out.confidence);
            case 6:
                return readDouble(v, out.posteriorEntropy);
            case 7:
                return readDouble(v, out.signalQuality);
            default:
                return readModalities(v, out.modalityContributions, orders.modalities);
            }
        });
}

bool readTracks(ondemand::value value, EnvelopeView& out, MemberOrders& orders) {
    auto array = value.get_array();
    if (array.error() != simdjson::SUCCESS) {
        return false;
    }
    std::size_t count = 0;
    for (auto item : array.value_unsafe()) {
        // Tracks past the limit go to the spare view after the kept ones, for their structure only.
        TrackView& target = out.tracks[std::min(count, TrackEnvelopeDecoder::maximumTracks)];
        // Each value is used where the iterator built it (see readMembers).
        if (item.error() != simdjson::SUCCESS || !readTrack(item.value_unsafe(), target, orders)) {
            return false;
        }
        ++count;
    }
    out.trackCount = count;
    return true;
}

bool readEnvelope(ondemand::object& root, EnvelopeView& out) {
    static constexpr auto names =
        memberNames({"schema", "sessionId", "sequence", "capturedAtUnixMs", "expiresAtUnixMs", "source",
                     "evidenceLevel", "algorithmVersion", "calibrationHash", "provenance", "tracks"});
    MemberOrders orders;
    return readMembers(
        root, names, orders.envelope, [&](std::size_t i, ondemand::value v) __attribute__((always_inline)) {
            switch (i) {
            case 0:
                return readText(v, out.schema);
            case 1:
                return readText(v, out.sessionId);
            case 2:
                return readUnsigned(v, out.sequence);
            case 3:
                return readUnsigned(v, out.capturedAtUnixMs);
            case 4:
                return readUnsigned(v, out.expiresAtUnixMs);
            case 5:
                return readEnum(v, nlosSourceFromWire, out.source);
            case 6:
                return readEnum(v, evidenceLevelFromWire, out.evidenceLevel);
            case 7:
                return readText(v, out.algorithmVersion);
            case 8:
                return readText(v, out.calibrationHash);
            case 9:
                return readProvenance(v, out.provenance, orders.provenance);
            default:
                return readTracks(v, out, orders);
            }
        });
}

bool readAcknowledgement(ondemand::object& root, AcknowledgementView& out) {
    static constexpr auto names = memberNames({"schema", "sessionId", "expiresAtUnixMs"});
    MemberOrder<3> order;
    return readMembers(
        root, names, order, [&](std::size_t i, ondemand::value v) __attribute__((always_inline)) {
            switch (i) {
            case 0:
                return readText(v, out.schema);
            case 1:
                return readText(v, out.sessionId);
            default:
                return readUnsigned(v, out.expiresAtUnixMs);
            }
        });
}

// Nothing but blanks follows what was read: the parser has no location left to report.
bool atEnd(ondemand::document& document) {
    return document.current_location().error() == simdjson::OUT_OF_BOUNDS;
}

// Reads one message with the thread's parser in a single pass: its root must be an object read
// whole by `readRoot`, with nothing but blanks after it. Texts read stay valid until the next
// message on this thread.
template <class View, class ReadRoot>
bool readMessage(ThreadParser& p, std::string_view bytes, View& view, ReadRoot&& readRoot) {
    if (!p.allocated) {
        return false;
    }
    char* input = p.input.get();
    if (!bytes.empty()) {
        std::memcpy(input, bytes.data(), bytes.size());
    }
    std::memset(input + bytes.size(), 0, simdjson::SIMDJSON_PADDING);
    ondemand::document document;
    if (p.parser.iterate(input, bytes.size(), paddedCapacity).get(document) != simdjson::SUCCESS) {
        return false;
    }
    auto root = document.get_object();
    return root.error() == simdjson::SUCCESS && readRoot(root.value_unsafe(), view) && atEnd(document);
}

std::optional<Error> checkSize(std::string_view bytes) {
    if (bytes.size() > maximumBytes) {
        return Error::frameTooLarge(static_cast<std::int64_t>(bytes.size()),
                                    TrackEnvelopeDecoder::maximumFrameBytes);
    }
    return std::nullopt;
}

} // namespace

Expected<ValidatedTrackEnvelope, NLOSValidationError>
TrackEnvelopeDecoder::decode(std::string_view bytes, std::uint64_t nowUnixMs) const {
    if (auto tooLarge = checkSize(bytes)) {
        return unexpected(std::move(*tooLarge));
    }
    ThreadParser& parser = threadParser();
    EnvelopeView view;
    view.tracks = parser.tracks.data();
    if (!readMessage(parser, bytes, view, readEnvelope)) {
        return unexpected(Error::malformedEnvelope());
    }
    if (auto failure = checkEnvelope(view, nowUnixMs)) {
        return unexpected(std::move(*failure));
    }
    return ValidatedTrackEnvelope(materialize(view));
}

Expected<NLOSAuthenticatedSession, NLOSValidationError>
TrackEnvelopeDecoder::decodeAuthenticated(std::string_view bytes, std::uint64_t nowUnixMs) const {
    if (auto tooLarge = checkSize(bytes)) {
        return unexpected(std::move(*tooLarge));
    }
    AcknowledgementView view;
    if (!readMessage(threadParser(), bytes, view, readAcknowledgement)) {
        return unexpected(Error::malformedEnvelope());
    }
    if (auto failure = checkAcknowledgement(view, nowUnixMs)) {
        return unexpected(std::move(*failure));
    }
    return materialize(view);
}

} // namespace skelda
