/*
 * Drives a FrameProcessingStep with serialized messages and an explicit clock, so no test depends
 * on real time. A step first needs an accepted acknowledgement, which fixes the session and its
 * expiry; later messages are judged as envelopes. The tests pin the order of the checks by sending
 * messages with two defects and looking at which error wins. They also read the stream guard
 * afterwards, since a message refused earlier must leave no trace in it.
 */
#include "core/stream/FrameProcessingStep.h"

#include "tests/support/MessageBuilders.h"
#include "tests/support/ValidationErrorPrinting.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace skelda {
namespace {

using Error = NLOSValidationError;
namespace msg = messages;

constexpr std::uint64_t now = msg::defaultNowUnixMs;
// Short enough that the expiry test can step to the exact millisecond, now + 10'000.
constexpr std::uint64_t sessionLifetimeMs = 10'000;

std::string acknowledgement(std::string sessionId = "session-1") {
    return msg::serialize(
        msg::validAcknowledgement({.sessionId = std::move(sessionId), .lifetimeMs = sessionLifetimeMs}));
}

// The message is stamped with `at`, so a test that moves the clock has to pass the same time here
// and to process(), or the frame may be refused for its age instead.
std::string envelope(std::uint64_t sequence, std::string sessionId = "session-1", std::uint64_t at = now) {
    return msg::serialize(
        msg::validEnvelope({.nowUnixMs = at, .sessionId = std::move(sessionId), .sequence = sequence}));
}

// Folds a result into its error, with nullopt meaning accepted. The accepted value is dropped, so
// tests that look at the session or frame call process() themselves.
std::optional<Error> processError(FrameProcessingStep& step, std::string_view message,
                                  std::uint64_t at = now) {
    const auto result = step.process(message, at);
    return result ? std::nullopt : std::optional<Error>(result.error());
}

// A step that has accepted the acknowledgement of "session-1", valid for sessionLifetimeMs.
FrameProcessingStep acknowledged() {
    FrameProcessingStep step;
    const auto result = step.process(acknowledgement(), now);
    // ASSERT macros work only in functions returning void, so a broken fixture throws and fails
    // the test that asked for it.
    if (!result) {
        throw std::logic_error("acknowledgement fixture rejected");
    }
    return step;
}

TEST(FrameProcessingStepTest, AcceptsTheAcknowledgementOnlyAsTheFirstAcceptedMessage) {
    FrameProcessingStep step;
    // Before the acknowledgement even a valid envelope is malformed, and its refusal does not use
    // up the chance to acknowledge.
    EXPECT_EQ(processError(step, envelope(1)), Error::malformedEnvelope());
    EXPECT_EQ(step.authenticatedSession(), std::nullopt);

    const auto result = step.process(acknowledgement(), now);
    ASSERT_TRUE(result);
    const NLOSAuthenticatedSession expected{"skelda.nlos.authenticated.v1", "session-1",
                                            now + sessionLifetimeMs};
    // Stops the test here if the variant holds a frame, since std::get on the next line would
    // throw.
    ASSERT_TRUE(std::holds_alternative<NLOSAuthenticatedSession>(*result));
    EXPECT_EQ(std::get<NLOSAuthenticatedSession>(*result), expected);
    EXPECT_EQ(step.authenticatedSession(), expected);

    // A second acknowledgement is judged as an envelope and does not replace the session.
    EXPECT_EQ(processError(step, acknowledgement("session-2")), Error::malformedEnvelope());
    EXPECT_EQ(step.authenticatedSession(), expected);
}

TEST(FrameProcessingStepTest, RejectedAcknowledgementLeavesTheStepUnacknowledged) {
    FrameProcessingStep step;
    // An expiry equal to the current time already counts as expired; the session must end strictly
    // later.
    const std::string expiresNow =
        msg::serialize(msg::withMember(msg::validAcknowledgement(), "expiresAtUnixMs", now));
    EXPECT_EQ(processError(step, expiresNow), Error::staleFrame());
    EXPECT_EQ(
        processError(step, msg::serialize(msg::withMember(msg::validAcknowledgement(), "sessionId", ""))),
        Error::invalidField("authenticated.sessionId"));
    EXPECT_EQ(step.authenticatedSession(), std::nullopt);
    // Neither refusal is final: the same step still takes a valid acknowledgement.
    EXPECT_EQ(processError(step, acknowledgement()), std::nullopt);
}

TEST(FrameProcessingStepTest, EnvelopeOfTheSessionYieldsTheGuardsFrame) {
    FrameProcessingStep step = acknowledged();
    const auto result = step.process(envelope(3), now);
    ASSERT_TRUE(result);
    ASSERT_TRUE(std::holds_alternative<TrackDisplayFrame>(*result));
    const auto& frame = std::get<TrackDisplayFrame>(*result);
    EXPECT_EQ(frame.sessionId, "session-1");
    // The first sequence need not be 0 or 1; the guard starts from whatever the first accepted
    // frame carries.
    EXPECT_EQ(frame.sequence, 3u);
    EXPECT_EQ(frame.tracks.size(), 1u);
    EXPECT_EQ(step.streamGuard().lastSequence(), 3u);
}

TEST(FrameProcessingStepTest, SessionExpiryIsCheckedBeforeDecoding) {
    const std::uint64_t expiry = now + sessionLifetimeMs;
    FrameProcessingStep step = acknowledged();
    // The last valid millisecond is expiry - 1, here now + 9'999.
    EXPECT_EQ(processError(step, envelope(1, "session-1", expiry - 1), expiry - 1), std::nullopt);
    // Without the expiry check these would end in four ways: accepted, malformed, too large and
    // session changed. Getting staleFrame for each shows that expiry is tested before size,
    // content and session.
    for (const std::string& message : {envelope(2, "session-1", expiry), std::string("not json"),
                                       std::string(262'145, ' '), envelope(3, "other", expiry)}) {
        EXPECT_EQ(processError(step, message, expiry), Error::staleFrame());
        EXPECT_EQ(processError(step, message, expiry + 60'000), Error::staleFrame());
    }
    EXPECT_EQ(step.streamGuard().lastSequence(), 1u);
}

TEST(FrameProcessingStepTest, ForeignSessionFailsWithoutTouchingTheGuard) {
    FrameProcessingStep step = acknowledged();
    EXPECT_EQ(processError(step, envelope(5, "session-2")), Error::sessionChanged());
    EXPECT_EQ(step.streamGuard().boundSessionId(), std::nullopt);
    EXPECT_EQ(step.streamGuard().lastSequence(), std::nullopt);
    // Sequence 0 is accepted after the foreign 5, which shows the refused frame neither bound a
    // session nor raised the last sequence.
    EXPECT_EQ(processError(step, envelope(0)), std::nullopt);
}

TEST(FrameProcessingStepTest, RepeatedSequenceIsReplay) {
    FrameProcessingStep step = acknowledged();
    EXPECT_EQ(processError(step, envelope(4)), std::nullopt);
    EXPECT_EQ(processError(step, envelope(4)), Error::replayedSequence());
    EXPECT_EQ(processError(step, envelope(5)), std::nullopt);
}

TEST(FrameProcessingStepTest, ChecksRunDecodeThenSessionThenGuard) {
    FrameProcessingStep step = acknowledged();
    ASSERT_EQ(processError(step, envelope(4)), std::nullopt);
    // Two defects at once: another session and a confidence of 2. The decoding error wins, so the
    // session is compared only after the fields have passed.
    const std::string foreignAndBroken = msg::serialize(
        msg::withMember(msg::validEnvelope({.sessionId = "session-2"}), "tracks.0.confidence", 2));
    EXPECT_EQ(processError(step, foreignAndBroken), Error::invalidField("tracks.confidence"));
    // This one is foreign and also repeats sequence 4. The session error wins, and the next line
    // shows the same number is a replay within the right session.
    EXPECT_EQ(processError(step, envelope(4, "session-2")), Error::sessionChanged());
    EXPECT_EQ(processError(step, envelope(4)), Error::replayedSequence());
}

TEST(FrameProcessingStepTest, OversizedMessageFailsBeforeAndAfterAcknowledgement) {
    // Padding takes a valid acknowledgement to one byte over the limit of 262'144, so size is its
    // only defect.
    const std::string oversized = msg::paddedTo(acknowledgement(), 262'145);
    const auto tooLarge = Error::frameTooLarge(262'145, 262'144);
    FrameProcessingStep step;
    EXPECT_EQ(processError(step, oversized), tooLarge);
    ASSERT_EQ(processError(step, acknowledgement()), std::nullopt);
    EXPECT_EQ(processError(step, msg::paddedTo(envelope(1), 262'145)), tooLarge);
    // Exactly 262'144 bytes pass. That sequence 1 is still free also shows the oversized copy
    // never reached the guard.
    EXPECT_EQ(processError(step, msg::paddedTo(envelope(1), 262'144)), std::nullopt);
}

} // namespace
} // namespace skelda
