#include "core/wire/TrackEnvelopeDecoder.h"

#include "core/wire/AcknowledgementRules.h"
#include "core/wire/EnvelopeRules.h"
#include "core/wire/WireObjectReader.h"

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

// Nothing but blanks follows what was read: the parser has no location left to report.
bool atEnd(ondemand::document& document) {
    return document.current_location().error() == simdjson::OUT_OF_BOUNDS;
}

// Reads one message with the thread's parser in a single pass: its root must be an object read
// whole into `view` by its field table, with nothing but blanks after it. Texts read stay valid
// until the next message on this thread.
template <class View> bool readMessage(ThreadParser& p, std::string_view bytes, View& view) {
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
    return root.error() == simdjson::SUCCESS && readMembersOf(root.value_unsafe(), view) && atEnd(document);
}

std::optional<Error> checkSize(std::string_view bytes) {
    if (bytes.size() > maximumBytes) {
        return Error::frameTooLarge(static_cast<std::int64_t>(bytes.size()),
                                    TrackEnvelopeDecoder::maximumFrameBytes);
    }
    return std::nullopt;
}

// Size gate, structure and rules; on success the envelope is copied into `out`.
std::optional<Error> decodeEnvelope(std::string_view bytes, std::uint64_t nowUnixMs, NLOSTrackEnvelope& out) {
    if (auto tooLarge = checkSize(bytes)) {
        return tooLarge;
    }
    ThreadParser& parser = threadParser();
    EnvelopeView view;
    view.tracks = BorrowedList<TrackView>(parser.tracks);
    if (!readMessage(parser, bytes, view)) {
        return Error::malformedEnvelope();
    }
    if (auto failure = checkEnvelope(view, nowUnixMs)) {
        return failure;
    }
    materializeInto(view, out);
    return std::nullopt;
}

std::optional<Error> decodeAcknowledgement(std::string_view bytes, std::uint64_t nowUnixMs,
                                           NLOSAuthenticatedSession& out) {
    if (auto tooLarge = checkSize(bytes)) {
        return tooLarge;
    }
    AcknowledgementView view;
    if (!readMessage(threadParser(), bytes, view)) {
        return Error::malformedEnvelope();
    }
    if (auto failure = checkAcknowledgement(view, nowUnixMs)) {
        return failure;
    }
    materializeInto(view, out);
    return std::nullopt;
}

} // namespace

// Each result is built where the caller receives it and filled once: an accepted record is
// copied out of the message once and never moved.
Expected<ValidatedTrackEnvelope, NLOSValidationError>
TrackEnvelopeDecoder::decode(std::string_view bytes, std::uint64_t nowUnixMs) const {
    const ValidatedTrackEnvelope::Key key;
    Expected<ValidatedTrackEnvelope, NLOSValidationError> result(std::in_place, key);
    if (auto failure = decodeEnvelope(bytes, nowUnixMs, result->fill(key))) {
        result = unexpected(std::move(*failure));
    }
    return result;
}

Expected<NLOSAuthenticatedSession, NLOSValidationError>
TrackEnvelopeDecoder::decodeAuthenticated(std::string_view bytes, std::uint64_t nowUnixMs) const {
    Expected<NLOSAuthenticatedSession, NLOSValidationError> result(std::in_place);
    if (auto failure = decodeAcknowledgement(bytes, nowUnixMs, *result)) {
        result = unexpected(std::move(*failure));
    }
    return result;
}

} // namespace skelda
