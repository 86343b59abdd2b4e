#include "core/stream/TrackStreamGuard.h"

#include "tests/support/ValidatedEnvelopes.h"
#include "tests/support/ValidationErrorPrinting.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace skelda {
namespace {

using Error = NLOSValidationError;
namespace msg = messages;

constexpr std::uint64_t now = msg::defaultNowUnixMs;

ValidatedTrackEnvelope envelope(std::string sessionId, std::uint64_t sequence) {
    return msg::validated({.sessionId = std::move(sessionId), .sequence = sequence});
}

std::optional<Error> acceptError(TrackStreamGuard& guard, const ValidatedTrackEnvelope& e,
                                 std::uint64_t at = now) {
    const auto frame = guard.accept(e, at);
    return frame ? std::nullopt : std::optional<Error>(frame.error());
}

void expectBound(const TrackStreamGuard& guard, std::optional<std::string> session,
                 std::optional<std::uint64_t> last) {
    EXPECT_EQ(guard.boundSessionId(), session);
    EXPECT_EQ(guard.lastSequence(), last);
}

TEST(TrackStreamGuardTest, NewGuardBindsToTheFirstAcceptedEnvelope) {
    TrackStreamGuard guard;
    expectBound(guard, std::nullopt, std::nullopt);
    EXPECT_EQ(acceptError(guard, envelope("alpha", 0)), std::nullopt);
    expectBound(guard, "alpha", 0);
}

TEST(TrackStreamGuardTest, SequenceMustRiseStrictly) {
    TrackStreamGuard guard;
    ASSERT_EQ(acceptError(guard, envelope("alpha", 3)), std::nullopt);
    EXPECT_EQ(acceptError(guard, envelope("alpha", 3)), Error::replayedSequence());
    EXPECT_EQ(acceptError(guard, envelope("alpha", 2)), Error::replayedSequence());
    expectBound(guard, "alpha", 3);
    EXPECT_EQ(acceptError(guard, envelope("alpha", 7)), std::nullopt);
    EXPECT_EQ(acceptError(guard, envelope("alpha", TrackEnvelopeDecoder::maximumInteroperableSequence)),
              std::nullopt);
    expectBound(guard, "alpha", TrackEnvelopeDecoder::maximumInteroperableSequence);
}

TEST(TrackStreamGuardTest, BoundSessionNeverChanges) {
    TrackStreamGuard guard;
    ASSERT_EQ(acceptError(guard, envelope("alpha", 1)), std::nullopt);
    EXPECT_EQ(acceptError(guard, envelope("beta", 5)), Error::sessionChanged());
    EXPECT_EQ(acceptError(guard, envelope("Alpha", 6)), Error::sessionChanged());
    expectBound(guard, "alpha", 1);
    EXPECT_EQ(acceptError(guard, envelope("alpha", 2)), std::nullopt);
    expectBound(guard, "alpha", 2);
}

TEST(TrackStreamGuardTest, RetestsFreshnessAndLeavesTheGuardUnchanged) {
    const std::uint64_t expiry = now + msg::expiresAfterNowMs;
    TrackStreamGuard guard;
    EXPECT_EQ(acceptError(guard, envelope("alpha", 1), expiry), Error::staleFrame());
    expectBound(guard, std::nullopt, std::nullopt);
    EXPECT_EQ(acceptError(guard, envelope("alpha", 1), expiry - 1), std::nullopt);
    EXPECT_EQ(acceptError(guard, envelope("alpha", 2), expiry + 1), Error::staleFrame());
    expectBound(guard, "alpha", 1);
}

TEST(TrackStreamGuardTest, ChecksRunStaleThenSessionThenSequence) {
    TrackStreamGuard guard;
    ASSERT_EQ(acceptError(guard, envelope("alpha", 5)), std::nullopt);
    EXPECT_EQ(acceptError(guard, envelope("beta", 9), now + msg::expiresAfterNowMs), Error::staleFrame());
    EXPECT_EQ(acceptError(guard, envelope("beta", 5)), Error::sessionChanged());
    expectBound(guard, "alpha", 5);
}

TEST(TrackStreamGuardTest, ResetAcceptsAnySessionAndSequence) {
    TrackStreamGuard guard;
    ASSERT_EQ(acceptError(guard, envelope("alpha", 50)), std::nullopt);
    guard.resetForReconnect();
    expectBound(guard, std::nullopt, std::nullopt);
    EXPECT_EQ(acceptError(guard, envelope("beta", 0)), std::nullopt);
    expectBound(guard, "beta", 0);
}

TEST(TrackStreamGuardTest, FrameCarriesTheEnvelopeWithVisibleTracksOnly) {
    auto message = msg::validEnvelope({.sessionId = "alpha", .sequence = 4, .trackCount = 3});
    message = msg::withMember(std::move(message), "tracks.1.state", "unknown");
    message = msg::withMember(std::move(message), "tracks.2.state", "degraded");
    const ValidatedTrackEnvelope validated = msg::validatedMessage(message);
    const NLOSTrackEnvelope& e = validated.value();

    TrackStreamGuard guard;
    const auto frame = guard.accept(validated, now);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->sessionId, "alpha");
    EXPECT_EQ(frame->sequence, 4U);
    EXPECT_EQ(frame->capturedAtUnixMs, e.capturedAtUnixMs);
    EXPECT_EQ(frame->expiresAtUnixMs, e.expiresAtUnixMs);
    EXPECT_EQ(frame->source, NLOSSource::live);
    EXPECT_EQ(frame->evidenceLevel, EvidenceLevel::l2Calibrated);
    EXPECT_EQ(frame->algorithmVersion, "recon-2.3.1");
    EXPECT_EQ(frame->provenance, e.provenance);
    EXPECT_EQ(frame->tracks, (std::vector<NLOSTrack>{e.tracks[0], e.tracks[2]}));
    EXPECT_EQ(frame->watermark, std::nullopt);
    EXPECT_EQ(frame->tracks[0].state, NLOSTrackState::tracking);
}

TEST(TrackStreamGuardTest, OnlyTheGuardMakesADisplayFrame) {
    // No frame from nothing and no member-wise aggregate: every frame shown went through accept.
    EXPECT_FALSE(std::is_default_constructible_v<TrackDisplayFrame>);
    EXPECT_FALSE(std::is_aggregate_v<TrackDisplayFrame>);
    EXPECT_TRUE(std::is_copy_constructible_v<TrackDisplayFrame>);
}

TEST(TrackStreamGuardTest, WatermarkFollowsTheSource) {
    const std::pair<NLOSSource, std::optional<std::string>> cases[] = {
        {NLOSSource::live, std::nullopt},
        {NLOSSource::replay, "REPLAY"},
        {NLOSSource::synthetic, "SYNTHETIC"},
    };
    for (const auto& [source, watermark] : cases) {
        TrackStreamGuard guard;
        const auto frame = guard.accept(msg::validated({.source = source}), now);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->watermark, watermark) << wireValue(source);
        EXPECT_EQ(frame->source, source);
    }
}

TEST(TrackStreamGuardTest, AllUnknownTracksStillAdvanceTheGuard) {
    auto message = msg::validEnvelope({.sequence = 8, .trackCount = 2});
    message = msg::withMember(std::move(message), "tracks.0.state", "unknown");
    message = msg::withMember(std::move(message), "tracks.1.state", "unknown");
    TrackStreamGuard guard;
    const auto frame = guard.accept(msg::validatedMessage(message), now);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->tracks.empty());
    EXPECT_EQ(frame->sequence, 8u);
    EXPECT_EQ(frame->provenance.sensorId, "sensor-7");
    expectBound(guard, "session-1", 8);
}

} // namespace
} // namespace skelda
