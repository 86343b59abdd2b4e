// The stream-health card's figures: counted by the typed reason's kind (no sentence read), kept
// through the end of a stream until the next attempt, and published at most four times a second
// however fast frames come; then the card's lines as the screen words them.

#include "app/model/AppModel.h"
#include "app/presentation/StreamHealthText.h"
#include "tests/app/AppModelHarness.h"
#include "tests/support/DisplayFrames.h"

#include <QSignalSpy>
#include <ctime>
#include <gtest/gtest.h>

namespace skelda {
namespace {

using testing::AppModelHarness;

TrackDisplayFrame capturedAt(std::uint64_t sequence, std::uint64_t capturedAtUnixMs) {
    TrackDisplayFrame frame =
        messages::displayFrame({.sessionId = "s1", .sequence = sequence, .trackCount = 1});
    frame.capturedAtUnixMs = capturedAtUnixMs;
    return frame;
}

NLOSStreamEvent rejected(NLOSValidationError error) {
    return NLOSStreamEvent::failClosed(FailClosedReason::messageRejected(std::move(error)));
}

TEST(StreamHealthTest, CountsEachRejectionByItsKindAndOnlyRejections) {
    StreamHealth health;
    health.record(NLOSStreamEvent::connecting(), 1'000);
    health.record(NLOSStreamEvent::connected(61'000), 1'010);
    health.record(NLOSStreamEvent::frame(capturedAt(1, 1'000)), 1'040);
    health.record(rejected(NLOSValidationError::replayedSequence()), 1'100);
    health.record(rejected(NLOSValidationError::staleFrame()), 1'200);
    health.record(NLOSStreamEvent::failClosed(FailClosedReason::frameWentStale()), 1'300);
    health.record(rejected(NLOSValidationError::invalidField("tracks.positionM")), 1'400);
    health.record(NLOSStreamEvent::failClosed(FailClosedReason::nonUtf8Frame()), 1'500);
    // Ends that reject no message: not counted, and not the last rejection.
    health.record(NLOSStreamEvent::failClosed(FailClosedReason::frameExpired("s1", 1)), 2'900);
    health.record(NLOSStreamEvent::failClosed(FailClosedReason::flooded()), 3'000);
    health.record(NLOSStreamEvent::frame(capturedAt(2, 3'000)), 3'025);

    EXPECT_EQ(health.framesAccepted(), 2U);
    EXPECT_EQ(health.framesRejected(), 5U);
    using Tally = StreamHealth::Tally;
    EXPECT_EQ(health.rejected(FrameRejection::staleFrame), (Tally{2, 1'300}))
        << "a frame gone stale is stale";
    EXPECT_EQ(health.rejected(FrameRejection::replayedSequence), (Tally{1, 1'100}));
    EXPECT_EQ(health.rejected(FrameRejection::invalidField), (Tally{1, 1'400}));
    EXPECT_EQ(health.rejected(FrameRejection::nonUtf8Frame), (Tally{1, 1'500}));
    EXPECT_EQ(health.rejected(FrameRejection::malformedEnvelope), (Tally{}));
    EXPECT_EQ(health.lastRejection(), FailClosedReason::nonUtf8Frame());
    EXPECT_EQ(health.lastLatencyMs(), 25);
    EXPECT_EQ(health.sessionExpiresAtUnixMs(), 61'000U);

    // A pipeline clock ahead of ours reads as a negative latency, not as a huge one.
    health.record(NLOSStreamEvent::frame(capturedAt(3, 3'100)), 3'060);
    EXPECT_EQ(health.lastLatencyMs(), -40);

    // The end keeps the counts for the card; only the session's expiry goes with it.
    health.record(NLOSStreamEvent::disconnected(), 4'000);
    EXPECT_EQ(health.framesRejected(), 5U);
    EXPECT_EQ(health.sessionExpiresAtUnixMs(), std::nullopt);
    health.record(NLOSStreamEvent::connecting(), 5'000);
    EXPECT_EQ(health, StreamHealth()) << "a new attempt starts afresh";
}

// 10,000 frames a second for a second, a rejection among them: the card changes at most once per
// quarter second, and the last change carries the last frame.
TEST(StreamHealthTest, TheModelPublishesAtMostFourTimesASecondAndEndsOnTheLastFigures) {
    AppModelHarness harness;
    AppModel& model = *harness.model;
    QSignalSpy published(&model, &AppModel::streamHealthChanged);
    const std::uint64_t start = harness.clock.nowUnixMs();
    model.apply(NLOSStreamEvent::connecting());
    model.apply(NLOSStreamEvent::connected(start + 60'000));
    ASSERT_EQ(published.count(), 1) << "the first change is shown at once";
    EXPECT_EQ(model.streamHealth().sessionMsLeft(), 60'000);

    std::vector<std::uint64_t> publishedAt;
    QObject::connect(&model, &AppModel::streamHealthChanged, &model,
                     [&] { publishedAt.push_back(harness.clock.nowUnixMs() - start); });
    std::uint64_t sequence = 0;
    for (int ms = 0; ms < 1'000; ++ms) {
        harness.clock.advance(1);
        for (int i = 0; i < 10; ++i) {
            model.apply(NLOSStreamEvent::frame(capturedAt(++sequence, harness.clock.nowUnixMs() - 30)));
        }
        if (ms == 700) {
            model.apply(rejected(NLOSValidationError::replayedSequence()));
        }
    }
    const double framesPerSecond = model.streamHealth().framesPerSecond();
    harness.clock.advance(AppModel::streamHealthIntervalMs);

    ASSERT_GE(publishedAt.size(), 4U);
    EXPECT_LE(publishedAt.size(), 5U);
    for (std::size_t i = 1; i < publishedAt.size(); ++i) {
        EXPECT_GE(publishedAt[i] - publishedAt[i - 1], AppModel::streamHealthIntervalMs) << i;
    }
    const StreamHealth health = model.streamHealth().health();
    EXPECT_EQ(health.framesAccepted(), 10'000U);
    EXPECT_EQ(health.rejected(FrameRejection::replayedSequence).count, 1U);
    EXPECT_EQ(health.lastLatencyMs(), 30);
    EXPECT_NEAR(framesPerSecond, 10'000, 500);
    EXPECT_EQ(model.streamHealth().sessionMsLeft(), 60'000 - 1'000 - 250);

    // The end is published too (once its quarter second is up), and the ticks stop with it.
    model.apply(NLOSStreamEvent::disconnected());
    harness.clock.advance(AppModel::streamHealthIntervalMs);
    EXPECT_EQ(model.streamHealth().sessionMsLeft(), std::nullopt);
    EXPECT_EQ(model.streamHealth().health().framesAccepted(), health.framesAccepted());
    EXPECT_EQ(harness.clock.pendingTimers(), 0U);
}

TEST(StreamHealthTest, TheCardsLinesNameEachKindWithItsCountAndTheTimeOfItsLast) {
    qputenv("TZ", "UTC");
    tzset();
    StreamHealth health;
    const std::uint64_t noon = 1'766'318'400'000; // 2025-12-21 12:00:00 UTC
    health.record(NLOSStreamEvent::connected(noon + 272'000), noon);
    health.record(NLOSStreamEvent::frame(capturedAt(1, noon + 1'000)), noon + 1'042);
    health.record(rejected(NLOSValidationError::staleFrame()), noon + 2'000);
    health.record(rejected(NLOSValidationError::frameTooLarge(70'000, 65'536)), noon + 3'000);
    health.record(rejected(NLOSValidationError::staleFrame()), noon + 65'000);
    const StreamHealthValue value(health, 29.96, 272'000 - 65'000);

    std::vector<std::pair<QString, QString>> lines;
    for (const StreamHealthLine& line : streamHealthLines(value)) {
        lines.emplace_back(line.label, line.value);
    }
    const std::vector<std::pair<QString, QString>> expected = {
        {"Frames accepted", "1"},
        {"Frames rejected", "3"},
        {"Rejected as too large", "1, last at 12:00:03"},
        {"Rejected as stale", "2, last at 12:01:05"},
        {"Last rejection", "Frame is stale and was hidden."},
        {"Frames per second", "30.0"},
        {"Capture → shown", "42 ms"},
        {"Session time left", "3 min 27 s"},
    };
    EXPECT_EQ(lines, expected);

    const auto nothing = streamHealthLines(StreamHealthValue());
    ASSERT_EQ(nothing.size(), 6U) << "no kind lines before a rejection";
    EXPECT_EQ(nothing[2].value, "none");
    EXPECT_EQ(nothing[4].value, "no frame yet");
    EXPECT_EQ(nothing[5].value, "no session");
}

} // namespace
} // namespace skelda
