// The per-connection processing of a message sequence. The input is a list of records separated
// by 0xFF (a byte no UTF-8 text holds): two bytes of signed clock step in milliseconds (little
// endian), then one message. Each result must equal that of a plain model of the processing order
// (acknowledgement first; then session expiry, envelope rules, session match, stream guard), and
// the step's state must follow the model: the first accepted result is the acknowledgement, later
// ones are frames of that session with strictly rising sequences and no unknown track, and a
// failure changes nothing.

#include "core/stream/FrameProcessingStep.h"
#include "core/wire/TrackEnvelopeDecoder.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzInvariants.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

using namespace skelda;
using namespace skelda::fuzz;

namespace {

constexpr char recordSeparator = '\xFF';
constexpr int maximumMessages = 64;

using Result = Expected<ProcessedMessage, NLOSValidationError>;
// The model's results: the frame as its members, since only the guard makes a display frame.
using ModelResult =
    Expected<std::variant<NLOSAuthenticatedSession, DisplayFrameMembers>, NLOSValidationError>;

ModelResult asModelResult(const Result& result) {
    if (!result) {
        return skelda::unexpected(result.error());
    }
    if (const auto* session = std::get_if<NLOSAuthenticatedSession>(&*result)) {
        return *session;
    }
    return membersOf(std::get<TrackDisplayFrame>(*result));
}

// The processing order written out, over the decoder alone.
class ProcessingModel {
public:
    ModelResult process(std::string_view message, std::uint64_t nowUnixMs) {
        if (!session_) {
            auto acknowledgement = decoder_.decodeAuthenticated(message, nowUnixMs);
            if (!acknowledgement) {
                return skelda::unexpected(acknowledgement.error());
            }
            session_ = *acknowledgement;
            return *acknowledgement;
        }
        if (nowUnixMs >= session_->expiresAtUnixMs) {
            return skelda::unexpected(NLOSValidationError::staleFrame());
        }
        auto validated = decoder_.decode(message, nowUnixMs);
        if (!validated) {
            return skelda::unexpected(validated.error());
        }
        const NLOSTrackEnvelope& e = validated->value();
        if (e.sessionId != session_->sessionId) {
            return skelda::unexpected(NLOSValidationError::sessionChanged());
        }
        if (e.expiresAtUnixMs <= nowUnixMs) {
            return skelda::unexpected(NLOSValidationError::staleFrame());
        }
        if (boundSessionId_ && *boundSessionId_ != e.sessionId) {
            return skelda::unexpected(NLOSValidationError::sessionChanged());
        }
        if (lastSequence_ && e.sequence <= *lastSequence_) {
            return skelda::unexpected(NLOSValidationError::replayedSequence());
        }
        boundSessionId_ = e.sessionId;
        lastSequence_ = e.sequence;
        return expectedDisplayFrame(e);
    }

    const std::optional<NLOSAuthenticatedSession>& session() const { return session_; }
    const std::optional<std::string>& boundSessionId() const { return boundSessionId_; }
    std::optional<std::uint64_t> lastSequence() const { return lastSequence_; }

private:
    TrackEnvelopeDecoder decoder_;
    std::optional<NLOSAuthenticatedSession> session_;
    std::optional<std::string> boundSessionId_;
    std::optional<std::uint64_t> lastSequence_;
};

const char* describe(const ModelResult& result) {
    static std::string text;
    if (!result) {
        text = std::string(result.error().caseName()) + " " + result.error().fieldPath();
    } else {
        text = std::holds_alternative<NLOSAuthenticatedSession>(*result) ? "authenticated" : "frame";
    }
    return text.c_str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    FrameProcessingStep step;
    ProcessingModel model;
    std::uint64_t nowUnixMs = referenceNowUnixMs;

    std::size_t at = 0;
    for (int index = 0; index < maximumMessages && at + 2 <= input.size(); ++index) {
        const auto stepMs = static_cast<std::int16_t>(static_cast<std::uint16_t>(data[at]) |
                                                      static_cast<std::uint16_t>(data[at + 1] << 8U));
        nowUnixMs += static_cast<std::uint64_t>(static_cast<std::int64_t>(stepMs));
        const std::size_t end = std::min(input.find(recordSeparator, at + 2), input.size());
        const std::string_view message = input.substr(at + 2, end - at - 2);
        at = end + 1;

        const auto sessionBefore = step.authenticatedSession();
        const auto boundBefore = step.streamGuard().boundSessionId();
        const auto lastBefore = step.streamGuard().lastSequence();

        const Result result = step.process(message, nowUnixMs);
        const ModelResult expected = model.process(message, nowUnixMs);
        if (!(asModelResult(result) == expected)) {
            std::fprintf(stderr, "message %d at now=%llu: step %s, model ", index,
                         static_cast<unsigned long long>(nowUnixMs), describe(asModelResult(result)));
            std::fprintf(stderr, "%s\n", describe(expected));
        }
        SKELDA_FUZZ_CHECK(asModelResult(result) == expected);

        if (!result) {
            checkErrorShape(result.error(), message.size(), ErrorSource::processingStep);
            SKELDA_FUZZ_CHECK(step.authenticatedSession() == sessionBefore);
            SKELDA_FUZZ_CHECK(step.streamGuard().boundSessionId() == boundBefore);
            SKELDA_FUZZ_CHECK(step.streamGuard().lastSequence() == lastBefore);
            continue;
        }
        if (!sessionBefore) {
            // Only the acknowledgement opens a connection, and it touches no guard state.
            const auto* session = std::get_if<NLOSAuthenticatedSession>(&*result);
            SKELDA_FUZZ_CHECK(session != nullptr);
            SKELDA_FUZZ_CHECK(step.authenticatedSession() == *session);
            SKELDA_FUZZ_CHECK(!step.streamGuard().boundSessionId() && !step.streamGuard().lastSequence());
            continue;
        }
        const auto* frame = std::get_if<TrackDisplayFrame>(&*result);
        SKELDA_FUZZ_CHECK(frame != nullptr);
        SKELDA_FUZZ_CHECK(step.authenticatedSession() == sessionBefore);
        SKELDA_FUZZ_CHECK(frame->sessionId == sessionBefore->sessionId);
        SKELDA_FUZZ_CHECK(nowUnixMs < sessionBefore->expiresAtUnixMs);
        SKELDA_FUZZ_CHECK(frame->expiresAtUnixMs > nowUnixMs);
        SKELDA_FUZZ_CHECK(!lastBefore || frame->sequence > *lastBefore);
        SKELDA_FUZZ_CHECK(step.streamGuard().boundSessionId() == frame->sessionId);
        SKELDA_FUZZ_CHECK(step.streamGuard().lastSequence() == frame->sequence);
        SKELDA_FUZZ_CHECK(std::none_of(frame->tracks.begin(), frame->tracks.end(), [](const NLOSTrack& t) {
            return t.state == NLOSTrackState::unknown;
        }));
    }
    SKELDA_FUZZ_CHECK(step.authenticatedSession() == model.session());
    SKELDA_FUZZ_CHECK(step.streamGuard().boundSessionId() == model.boundSessionId());
    SKELDA_FUZZ_CHECK(step.streamGuard().lastSequence() == model.lastSequence());
    return 0;
}
