// The decoder as it was before the one-pass reading: the whole message parsed into simdjson's DOM,
// then walked. Kept only to compare the two readings under the fuzzer.
#include "fuzz/DomEnvelopeDecoder.h"

#include "core/TrackEnvelopeDecoder.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <simdjson.h>

namespace skelda::fuzz {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;
using Error = NLOSValidationError;

constexpr auto maximumBytes = static_cast<std::size_t>(TrackEnvelopeDecoder::maximumFrameBytes);
constexpr std::size_t paddedCapacity = maximumBytes + simdjson::SIMDJSON_PADDING;
constexpr std::uint64_t maximumWireInteger = TrackEnvelopeDecoder::maximumInteroperableSequence;

// One parser and one padded input copy per thread, allocated once at the largest admissible
// message: the decoder holds no data of its own, and a message costs no allocation to parse.
// The on-demand parser serves only the rare second look at a zero (see readUnsigned) and
// allocates on first use.
struct ThreadParsers {
    simdjson::dom::parser dom{maximumBytes};
    simdjson::ondemand::parser onDemand{maximumBytes};
    std::unique_ptr<char[]> input = std::make_unique<char[]>(paddedCapacity);
    bool allocated = dom.allocate(maximumBytes) == simdjson::SUCCESS;
};

ThreadParsers& threadParsers() {
    thread_local ThreadParsers parsers;
    return parsers;
}

// --- structure -------------------------------------------------------------------------------

template <class Word> Word loadWord(const char* at) noexcept {
    Word word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// Equality of two short texts without a library call per member name: word-wide loads, the last
// one overlapping, never reading past either text.
[[gnu::always_inline]] inline bool sameText(std::string_view a, std::string_view b) noexcept {
    const std::size_t n = a.size();
    if (n != b.size()) {
        return false;
    }
    const char* p = a.data();
    const char* q = b.data();
    if (n >= 8) {
        for (std::size_t k = 0; k + 8 < n; k += 8) {
            if (loadWord<std::uint64_t>(p + k) != loadWord<std::uint64_t>(q + k)) {
                return false;
            }
        }
        return loadWord<std::uint64_t>(p + n - 8) == loadWord<std::uint64_t>(q + n - 8);
    }
    if (n >= 4) {
        return loadWord<std::uint32_t>(p) == loadWord<std::uint32_t>(q) &&
               loadWord<std::uint32_t>(p + n - 4) == loadWord<std::uint32_t>(q + n - 4);
    }
    if (n >= 2) {
        return loadWord<std::uint16_t>(p) == loadWord<std::uint16_t>(q) &&
               loadWord<std::uint16_t>(p + n - 2) == loadWord<std::uint16_t>(q + n - 2);
    }
    return n == 0 || *p == *q;
}

// Where each member of the previous object of the same kind sat in its name table. Objects of one
// message (the tracks, their vectors) almost always list their members in one order, so after the
// first object each name is found at its first try. Only a hint: a miss falls back to a search.
template <std::size_t N> struct MemberOrder {
    std::array<std::uint8_t, N> indexAt = [] {
        std::array<std::uint8_t, N> identity{};
        for (std::size_t i = 0; i < N; ++i) {
            identity[i] = static_cast<std::uint8_t>(i);
        }
        return identity;
    }();
};

// Visits the members of an object in document order, handing `visit` each member's index in
// `names`. Fails on a member missing, one too many or one named twice (the member set must match
// exactly) and as soon as `visit` refuses a value.
template <std::size_t N, class Visit>
[[gnu::always_inline]] inline bool visitMembers(element value, const std::array<std::string_view, N>& names,
                                                MemberOrder<N>& order, Visit&& visit) {
    static_assert(N < 32);
    simdjson::dom::object object;
    if (value.get_object().get(object) != simdjson::SUCCESS) {
        return false;
    }
    std::uint32_t seen = 0;
    std::size_t position = 0;
    for (const auto& [key, member] : object) {
        if (position == N) {
            return false;
        }
        std::size_t i = order.indexAt[position];
        if (!sameText(names[i], key)) {
            i = 0;
            while (i < N && !sameText(names[i], key)) {
                ++i;
            }
            if (i == N) {
                return false;
            }
            order.indexAt[position] = static_cast<std::uint8_t>(i);
        }
        const std::uint32_t bit = std::uint32_t{1} << i;
        if ((seen & bit) != 0 || !visit(i, member)) {
            return false;
        }
        seen |= bit;
        ++position;
    }
    return seen == (std::uint32_t{1} << N) - 1;
}

[[gnu::always_inline]] inline bool readText(element value, std::string_view& out) {
    return value.get_string().get(out) == simdjson::SUCCESS;
}

bool readBool(element value, bool& out) {
    return value.get_bool().get(out) == simdjson::SUCCESS;
}

// A JSON number of any spelling; the parser converts integers.
[[gnu::always_inline]] inline bool readDouble(element value, double& out) {
    return value.get_double().get(out) == simdjson::SUCCESS;
}

// A non-negative whole number written as a plain integer. The parser types a fraction or an
// exponent (7.0, 5e3) as a double, which fails here. It types "-0" as the integer 0, so a zero
// is flagged for a look at its spelling once the structure is otherwise known to be sound.
bool readUnsigned(element value, std::uint64_t& out, bool& zeroToRecheck) {
    switch (value.type()) {
    case element_type::UINT64:
        return value.get_uint64().get(out) == simdjson::SUCCESS;
    case element_type::INT64: {
        std::int64_t v = 0;
        if (value.get_int64().get(v) != simdjson::SUCCESS || v < 0) {
            return false;
        }
        out = static_cast<std::uint64_t>(v);
        zeroToRecheck = zeroToRecheck || v == 0;
        return true;
    }
    default:
        return false;
    }
}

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

[[gnu::always_inline]] inline bool readVector3(element value, Vector3& out, MemberOrder<3>& order) {
    static constexpr std::array<std::string_view, 3> names{"x", "y", "z"};
    return visitMembers(value, names, order, [&](std::size_t i, element v) {
        return readDouble(v, i == 0 ? out.x : i == 1 ? out.y : out.z);
    });
}

[[gnu::always_inline]] inline bool readModalities(element value, ModalityContributions& out,
                                                  MemberOrder<2>& order) {
    static constexpr std::array<std::string_view, 2> names{"lidar", "csi"};
    return visitMembers(value, names, order, [&](std::size_t i, element v) {
        return readDouble(v, i == 0 ? out.lidar : out.csi);
    });
}

// Texts of a decoded message still point into the thread's parser; they are copied into the
// record only once every rule has passed. Tracks are read straight into their records (the one
// allocation a message needs), since nearly every message that reaches them is accepted.
struct ProvenanceView {
    std::string_view sensorId;
    std::string_view sensorModel;
    std::string_view firmwareVersion;
    TransientKind transientKind = TransientKind::replay;
    bool histogramPreserved = false;
    NLOSTransport transport = NLOSTransport::replay;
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
    std::vector<NLOSTrack> tracks;
    std::size_t trackCount = 0;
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
    MemberOrder<6> order;
    return visitMembers(value, names, order, [&](std::size_t i, element v) {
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

// Member orders shared by the tracks of one message.
struct TrackMemberOrders {
    MemberOrder<9> track;
    MemberOrder<3> vector;
    MemberOrder<2> modalities;
};

bool readTrack(element value, NLOSTrack& out, TrackMemberOrders& orders) {
    static constexpr std::array<std::string_view, 9> names{"trackId",
                                                           "state",
                                                           "positionM",
                                                           "velocityMps",
                                                           "covarianceDiagonalM2",
                                                           "confidence",
                                                           "posteriorEntropy",
                                                           "signalQuality",
                                                           "modalityContributions"};
    return visitMembers(value, names, orders.track, [&](std::size_t i, element v) {
        switch (i) {
        case 0: {
            std::string_view trackId;
            if (!readText(v, trackId)) {
                return false;
            }
            out.trackId.assign(trackId);
            return true;
        }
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

bool readTracks(element value, EnvelopeView& out) {
    simdjson::dom::array array;
    if (value.get_array().get(array) != simdjson::SUCCESS) {
        return false;
    }
    out.tracks.reserve(std::min(array.size(), TrackEnvelopeDecoder::maximumTracks));
    NLOSTrack overflow;
    TrackMemberOrders orders;
    std::size_t count = 0;
    for (element item : array) {
        NLOSTrack& target =
            count < TrackEnvelopeDecoder::maximumTracks ? out.tracks.emplace_back() : overflow;
        if (!readTrack(item, target, orders)) {
            return false;
        }
        ++count;
    }
    out.trackCount = count;
    return true;
}

bool readEnvelope(element root, EnvelopeView& out) {
    static constexpr std::array<std::string_view, 11> names{
        "schema",          "sessionId",  "sequence",      "capturedAtUnixMs",
        "expiresAtUnixMs", "source",     "evidenceLevel", "algorithmVersion",
        "calibrationHash", "provenance", "tracks"};
    MemberOrder<11> order;
    return visitMembers(root, names, order, [&](std::size_t i, element v) {
        switch (i) {
        case 0:
            return readText(v, out.schema);
        case 1:
            return readText(v, out.sessionId);
        case 2:
            return readUnsigned(v, out.sequence, out.zeroToRecheck);
        case 3:
            return readUnsigned(v, out.capturedAtUnixMs, out.zeroToRecheck);
        case 4:
            return readUnsigned(v, out.expiresAtUnixMs, out.zeroToRecheck);
        case 5:
            return readEnum(v, nlosSourceFromWire, out.source);
        case 6:
            return readEnum(v, evidenceLevelFromWire, out.evidenceLevel);
        case 7:
            return readText(v, out.algorithmVersion);
        case 8:
            return readText(v, out.calibrationHash);
        case 9:
            return readProvenance(v, out.provenance);
        default:
            return readTracks(v, out);
        }
    });
}

bool readAcknowledgement(element root, AcknowledgementView& out) {
    static constexpr std::array<std::string_view, 3> names{"schema", "sessionId", "expiresAtUnixMs"};
    MemberOrder<3> order;
    return visitMembers(root, names, order, [&](std::size_t i, element v) {
        switch (i) {
        case 0:
            return readText(v, out.schema);
        case 1:
            return readText(v, out.sessionId);
        default:
            return readUnsigned(v, out.expiresAtUnixMs, out.zeroToRecheck);
        }
    });
}

// True when a top-level member named in `names` is a number written with a minus sign. Reached
// only when an integer member read as zero, so the common message pays no second pass.
bool hasMinusSignedMember(ThreadParsers& parsers, std::size_t length,
                          std::initializer_list<std::string_view> names) {
    simdjson::ondemand::document document;
    simdjson::ondemand::object object;
    if (parsers.onDemand.iterate(parsers.input.get(), length, paddedCapacity).get(document) !=
            simdjson::SUCCESS ||
        document.get_object().get(object) != simdjson::SUCCESS) {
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
        if (!token.empty() && token.front() == '-') {
            return true;
        }
    }
    return false;
}

// --- integer literals beyond 64 bits ---------------------------------------------------------
//
// The parser refuses an integer literal too wide for 64 bits with the number error it also gives
// 1e400 or 01, yet such a literal is a JSON number well inside the double range, and a double
// member may hold it (JSON.stringify writes 1e20 as 100000000000000000000). Only after that error
// is each such literal outside strings respelled in place as a double literal of the same value,
// no longer than the original and padded with blanks, and the message parsed once more. An
// integer member holding one then fails its type test as before; a literal beyond the double
// range is left as it was and fails the parse again. The text keeps its length, so the parser's
// capacity, the padding and the "-0" second look are unaffected.

bool isDecimalDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

bool isNumberByte(char c) noexcept {
    return isDecimalDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// `digits` (the magnitude, after any minus sign) is a plain integer literal the parser cannot
// hold: no leading zero, above 2^64 - 1, or above 2^63 when negative (so 19 digits at least).
bool isIntegerBeyond64Bits(std::string_view digits, bool negative) noexcept {
    if (digits.size() < 19 || digits.front() == '0' ||
        !std::all_of(digits.begin(), digits.end(), isDecimalDigit)) {
        return false;
    }
    std::uint64_t magnitude = 0;
    const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    return parsed.ec == std::errc::result_out_of_range || (negative && magnitude > (std::uint64_t{1} << 63U));
}

// Rewrites the 19 or more digits as "<17 digits>e<exponent>" and blanks: seventeen significant
// digits name every double exactly, so the parser reads back the double nearest the original.
// False, leaving the digits as they were, when the value lies beyond the double range.
bool respellAsDouble(char* digits, std::size_t count) {
    double value = 0;
    if (std::from_chars(digits, digits + count, value).ec != std::errc()) {
        return false;
    }
    // "d.dddddddddddddddde+XX"; the exponent is at least 18 here.
    std::array<char, 32> scientific{};
    const auto written = std::to_chars(scientific.data(), scientific.data() + scientific.size(), value,
                                       std::chars_format::scientific, 16);
    constexpr std::size_t exponentAt = 18;
    int exponent = 0;
    if (written.ec != std::errc() || scientific[exponentAt] != 'e' || scientific[exponentAt + 1] != '+' ||
        std::from_chars(scientific.data() + exponentAt + 2, written.ptr, exponent).ec != std::errc()) {
        return false;
    }
    std::array<char, 32> respelled{};
    respelled[0] = scientific[0];
    std::memcpy(respelled.data() + 1, scientific.data() + 2, 16);
    respelled[17] = 'e';
    const auto end = std::to_chars(respelled.data() + 18, respelled.data() + respelled.size(), exponent - 16);
    const auto length = static_cast<std::size_t>(end.ptr - respelled.data());
    if (end.ec != std::errc() || length > count) {
        return false;
    }
    std::memcpy(digits, respelled.data(), length);
    std::memset(digits + length, ' ', count - length);
    return true;
}

// Whether a run of 19 or more digits stands anywhere in the text. Such a run covers one of every
// 19 consecutive positions, so probing only those keeps the byte-wise scan below away from the
// other number faults (1e400, 01, 1.) that the parser reports with the same error.
bool hasLongDigitRun(const char* text, std::size_t length) noexcept {
    constexpr std::size_t shortest = 19;
    for (std::size_t probe = shortest - 1; probe < length; probe += shortest) {
        if (!isDecimalDigit(text[probe])) {
            continue;
        }
        std::size_t first = probe;
        std::size_t end = probe + 1;
        while (first > 0 && isDecimalDigit(text[first - 1])) {
            --first;
        }
        while (end < length && isDecimalDigit(text[end])) {
            ++end;
        }
        if (end - first >= shortest) {
            return true;
        }
    }
    return false;
}

// True when at least one literal was respelled. Strings are told apart as the parser does: a
// backslash escapes the byte after it wherever it stands, an unescaped quote opens or closes a
// string. Only digits change, never a quote or a backslash, so no string changes its extent.
[[gnu::cold]] bool respellIntegersBeyond64Bits(char* text, std::size_t length) {
    if (!hasLongDigitRun(text, length)) {
        return false;
    }
    bool respelled = false;
    bool inString = false;
    for (std::size_t at = 0; at < length; ++at) {
        const char c = text[at];
        if (c == '\\') {
            ++at;
            continue;
        }
        if (c == '"') {
            inString = !inString;
            continue;
        }
        if (inString || (c != '-' && !isDecimalDigit(c))) {
            continue;
        }
        std::size_t end = at + 1;
        while (end < length && isNumberByte(text[end])) {
            ++end;
        }
        const bool negative = c == '-';
        char* digits = text + at + (negative ? 1 : 0);
        const std::size_t count = end - at - (negative ? 1 : 0);
        if (isIntegerBeyond64Bits({digits, count}, negative) && respellAsDouble(digits, count)) {
            respelled = true;
        }
        at = end - 1;
    }
    return respelled;
}

// Parses one message with the thread's parser. The returned root lives until the next parse on
// this thread.
std::optional<element> parseMessage(ThreadParsers& parsers, std::string_view bytes) {
    if (!parsers.allocated) {
        return std::nullopt;
    }
    char* input = parsers.input.get();
    if (!bytes.empty()) {
        std::memcpy(input, bytes.data(), bytes.size());
    }
    std::memset(input + bytes.size(), 0, simdjson::SIMDJSON_PADDING);
    element root;
    auto error = parsers.dom.parse(input, bytes.size(), false).get(root);
    if (error == simdjson::NUMBER_ERROR && respellIntegersBeyond64Bits(input, bytes.size())) {
        error = parsers.dom.parse(input, bytes.size(), false).get(root);
    }
    if (error != simdjson::SUCCESS) {
        return std::nullopt;
    }
    return root;
}

// --- rules -----------------------------------------------------------------------------------

// Character classes of the text rules, one table lookup per byte.
enum CharacterClass : std::uint8_t { identifierCharacter = 1, digestCharacter = 2 };

constexpr std::array<std::uint8_t, 256> characterClasses = [] {
    std::array<std::uint8_t, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool digit = c >= '0' && c <= '9';
        std::uint8_t flags = 0;
        if (letter || digit || c == '-' || c == '.' || c == ':' || c == '_') {
            flags |= identifierCharacter;
        }
        if (digit || (c >= 'a' && c <= 'f')) {
            flags |= digestCharacter;
        }
        classes[static_cast<std::size_t>(c)] = flags;
    }
    return classes;
}();

// Every byte of `text` is of class `wanted`; no early exit, so the loop stays branch-free.
bool allOfClass(std::string_view text, std::uint8_t wanted) {
    std::uint8_t all = wanted;
    for (const char c : text) {
        all &= characterClasses[static_cast<unsigned char>(c)];
    }
    return all == wanted;
}

bool isBoundedIdentifier(std::string_view text) {
    return !text.empty() && text.size() <= TrackEnvelopeDecoder::maximumIdentifierBytes &&
           allOfClass(text, identifierCharacter);
}

constexpr std::size_t calibrationDigestBytes = 64;

bool isCalibrationDigest(std::string_view text) {
    return text.size() == calibrationDigestBytes && allOfClass(text, digestCharacter);
}

bool isZeroCalibrationHash(std::string_view digest) {
    return digest.find_first_not_of('0') == std::string_view::npos;
}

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
        std::size_t slot = hash(id) & (slots_.size() - 1);
        while (slots_[slot].data() != nullptr) {
            if (slots_[slot] == id) {
                return false;
            }
            slot = (slot + 1) & (slots_.size() - 1);
        }
        slots_[slot] = id;
        return true;
    }

private:
    // FNV-1a: ids are at most 64 bytes and few, so a simple inline hash beats a library call.
    static std::uint64_t hash(std::string_view id) noexcept {
        std::uint64_t h = 14695981039346656037ULL;
        for (const char c : id) {
            h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
        }
        return h ^ (h >> 32);
    }

    std::array<std::string_view, 2 * TrackEnvelopeDecoder::maximumTracks> slots_{};
};

std::optional<Error> checkTrack(const NLOSTrack& t) {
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
    if (!std::isfinite(t.posteriorEntropy) || t.posteriorEntropy < 0) {
        return Error::invalidField("tracks.posteriorEntropy");
    }
    if (!within(t.signalQuality, 0, 1)) {
        return Error::invalidField("tracks.signalQuality");
    }
    const auto& m = t.modalityContributions;
    if (!within(m.lidar, 0, 1) || !within(m.csi, 0, 1) || !within(m.lidar + m.csi, 0.999, 1.001)) {
        return Error::invalidField("tracks.modalityContributions");
    }
    return std::nullopt;
}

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
    if (e.evidenceLevel == EvidenceLevel::l3Corroborated) {
        return Error::invalidField("evidenceLevel");
    }

    const bool zeroHash = isZeroCalibrationHash(e.calibrationHash);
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
    if (e.expiresAtUnixMs - e.capturedAtUnixMs > TrackEnvelopeDecoder::maximumLifetimeMs) {
        return Error::excessiveLifetime();
    }
    if (nowUnixMs >= e.expiresAtUnixMs) {
        return Error::staleFrame();
    }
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
    case NLOSSource::replay:
        if (p.transport != NLOSTransport::replay || p.transientKind != TransientKind::replay ||
            !p.histogramPreserved) {
            return Error::invalidField("provenance.transientKind");
        }
        break;
    case NLOSSource::synthetic:
        break;
    }

    if (e.trackCount > TrackEnvelopeDecoder::maximumTracks) {
        return Error::invalidField("tracks");
    }
    TrackIdSet seen;
    for (std::size_t i = 0; i < e.trackCount; ++i) {
        if (auto failure = checkTrack(e.tracks[i])) {
            return failure;
        }
        if (!seen.insert(e.tracks[i].trackId)) {
            return Error::invalidField("tracks.trackId");
        }
    }
    return std::nullopt;
}

NLOSTrackEnvelope materialize(EnvelopeView& e) {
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
    envelope.tracks = std::move(e.tracks);
    return envelope;
}

std::optional<Error> checkSize(std::string_view bytes) {
    if (bytes.size() > maximumBytes) {
        return Error::frameTooLarge(static_cast<std::int64_t>(bytes.size()),
                                    TrackEnvelopeDecoder::maximumFrameBytes);
    }
    return std::nullopt;
}

} // namespace

Expected<NLOSTrackEnvelope, NLOSValidationError> domDecode(std::string_view bytes, std::uint64_t nowUnixMs) {
    if (auto tooLarge = checkSize(bytes)) {
        return unexpected(std::move(*tooLarge));
    }
    ThreadParsers& parsers = threadParsers();
    const auto root = parseMessage(parsers, bytes);
    EnvelopeView view;
    if (!root || !readEnvelope(*root, view) ||
        (view.zeroToRecheck &&
         hasMinusSignedMember(parsers, bytes.size(), {"sequence", "capturedAtUnixMs", "expiresAtUnixMs"}))) {
        return unexpected(Error::malformedEnvelope());
    }
    if (auto failure = checkEnvelope(view, nowUnixMs)) {
        return unexpected(std::move(*failure));
    }
    return materialize(view);
}

Expected<NLOSAuthenticatedSession, NLOSValidationError> domDecodeAuthenticated(std::string_view bytes,
                                                                               std::uint64_t nowUnixMs) {
    using TED = TrackEnvelopeDecoder;
    if (auto tooLarge = checkSize(bytes)) {
        return unexpected(std::move(*tooLarge));
    }
    ThreadParsers& parsers = threadParsers();
    const auto root = parseMessage(parsers, bytes);
    AcknowledgementView view;
    if (!root || !readAcknowledgement(*root, view) ||
        (view.zeroToRecheck && hasMinusSignedMember(parsers, bytes.size(), {"expiresAtUnixMs"}))) {
        return unexpected(Error::malformedEnvelope());
    }
    if (view.schema != TED::authenticatedSchema) {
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
    if (view.expiresAtUnixMs - nowUnixMs > TED::maximumAuthenticationLifetimeMs + TED::maximumFutureSkewMs) {
        return unexpected(Error::excessiveLifetime());
    }
    return NLOSAuthenticatedSession{
        .schema = std::string(view.schema),
        .sessionId = std::string(view.sessionId),
        .expiresAtUnixMs = view.expiresAtUnixMs,
    };
}

} // namespace skelda::fuzz
