/*
 * Checks the messages that simulator scenarios generate by feeding them to the client's own
 * FrameProcessingStep, with no socket and no real clock. play runs one scenario through a single
 * step: the acknowledgement first where there is one, then ten frames at made-up times. The
 * parameterised test compares every verdict with a table of expected errors or frame contents. The
 * plain tests cover what the table cannot: timing settings, the scenario without acknowledgement,
 * the exact form of faulty messages and the motion of the synthetic tracks.
 */
#include "tools/sim/SimulatorScenario.h"

#include "core/stream/FrameProcessingStep.h"

#include <cmath>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <variant>

namespace skelda::sim {
namespace {

using Case = NLOSValidationError::Case;

constexpr std::uint64_t startMs = 1'750'000'000'000ULL;
constexpr std::uint64_t frameStepMs = 100;
constexpr int framesPerRun = 10;

// What the client's per-connection processing made of each message of one run.
struct ScenarioRun {
    // Empty when the scenario sends no acknowledgement; otherwise it holds the verdict, which may
    // itself be an error.
    std::optional<Expected<ProcessedMessage, NLOSValidationError>> acknowledgement;
    std::vector<Expected<ProcessedMessage, NLOSValidationError>> frames;
    std::vector<std::string> messages;
};

// Plays a scenario as the simulator does on one connection: the acknowledgement when the scenario
// sends one (its delay is the server's business), then frames every 100 ms.
ScenarioRun play(const SimulatorScenario& scenario) {
    ScenarioRun run;
    // One step serves the whole run, because session and sequence checks depend on the messages
    // that came before.
    FrameProcessingStep step;
    SimulatorScenario::StreamState state{.sessionId = "sim-session-1"};
    std::uint64_t now = startMs;
    // Tests for presence, not for the number: the synthetic scenario has a delay of 0 and still
    // sends its acknowledgement.
    if (scenario.acknowledgementDelayMs()) {
        run.acknowledgement =
            step.process(acknowledgementJson(state.sessionId, scenario.acknowledgementExpiresAt(now)), now);
    }
    for (int i = 0; i < framesPerRun; ++i) {
        // Time moves before each frame, so frame 1 is made and judged at startMs + 100 and frame
        // 10 at startMs + 1000. The run thus ends well within the 10 seconds that session-expiry
        // grants its session.
        now += frameStepMs;
        run.messages.push_back(scenario.nextFrame(state, now));
        run.frames.push_back(step.process(run.messages.back(), now));
    }
    return run;
}

// The result must be an accepted display frame, since std::get throws on another kind of message.
// The reference points into the argument, which has to outlive it.
const TrackDisplayFrame& frameOf(const Expected<ProcessedMessage, NLOSValidationError>& result) {
    return std::get<TrackDisplayFrame>(result.value());
}

// Expected outcome of every frame of a run: accepted, or the error case of the faulty ones.
struct ScenarioCase {
    const char* name;
    std::optional<Case> everyFrame;  // every frame fails with this case
    std::optional<Case> fifthFrames; // frames 5 and 10 fail with this case, the rest pass
    // No value means that the frame must carry no watermark, as in the test-live-* rows.
    std::optional<std::string> watermark;
    NLOSSource source = NLOSSource::synthetic;
    EvidenceLevel level = EvidenceLevel::l0Synthetic;
    std::size_t visibleTracks = 3;
};

class SimulatorScenarioVerdicts : public ::testing::TestWithParam<ScenarioCase> {};

TEST_P(SimulatorScenarioVerdicts, TheClientsProcessingJudgesEveryFrameAsTheScenarioIntends) {
    const ScenarioCase& c = GetParam();
    const auto scenario = SimulatorScenario::named(c.name);
    ASSERT_TRUE(scenario);
    const ScenarioRun run = play(*scenario);

    // A scenario without an acknowledgement would stop here, which is why no-ack has a test of its
    // own.
    ASSERT_TRUE(run.acknowledgement);
    ASSERT_TRUE(*run.acknowledgement) << run.acknowledgement->error().errorDescription();
    for (int i = 0; i < framesPerRun; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        const auto& result = run.frames[static_cast<std::size_t>(i)];
        std::optional<Case> expected = c.everyFrame;
        // i counts from 0, so i = 4 and i = 9 are frames 5 and 10. The frames between them must
        // pass, which also shows that one fault does not spoil the rest of the stream.
        if (c.fifthFrames && (i + 1) % 5 == 0) {
            expected = c.fifthFrames;
        }
        if (expected) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().errorCase(), *expected) << result.error().errorDescription();
            continue;
        }
        ASSERT_TRUE(result) << result.error().errorDescription();
        const TrackDisplayFrame& frame = frameOf(result);
        EXPECT_EQ(frame.source, c.source);
        EXPECT_EQ(frame.evidenceLevel, c.level);
        EXPECT_EQ(frame.watermark, c.watermark);
        EXPECT_EQ(frame.tracks.size(), c.visibleTracks);
        EXPECT_EQ(frame.sessionId, "sim-session-1");
    }
}

const std::string synthetic = "SYNTHETIC";

INSTANTIATE_TEST_SUITE_P(
    Scenarios, SimulatorScenarioVerdicts,
    ::testing::Values(
        ScenarioCase{"synthetic", {}, {}, synthetic},
        ScenarioCase{"replay", {}, {}, std::string("REPLAY"), NLOSSource::replay, EvidenceLevel::l1Measured},
        ScenarioCase{"stale", Case::staleFrame, {}, synthetic},
        ScenarioCase{"future", Case::futureDatedFrame, {}, synthetic},
        ScenarioCase{"replayed-sequence", {}, Case::replayedSequence, synthetic},
        ScenarioCase{"session-change", {}, Case::sessionChanged, synthetic},
        ScenarioCase{"oversized", {}, Case::frameTooLarge, synthetic},
        ScenarioCase{"malformed", {}, Case::malformedEnvelope, synthetic},
        ScenarioCase{"unknown-only", {}, {}, synthetic, NLOSSource::synthetic, EvidenceLevel::l0Synthetic, 0},
        ScenarioCase{"late-ack", {}, {}, synthetic}, ScenarioCase{"session-expiry", {}, {}, synthetic},
        ScenarioCase{"close-after", {}, {}, synthetic}, ScenarioCase{"redirect", {}, {}, synthetic},
        ScenarioCase{"test-live-measured", {}, {}, std::nullopt, NLOSSource::live, EvidenceLevel::l1Measured},
        ScenarioCase{
            "test-live-calibrated", {}, {}, std::nullopt, NLOSSource::live, EvidenceLevel::l2Calibrated}),
    [](const auto& param) {
        std::string name = param.param.name;
        // GoogleTest accepts letters, digits and underscores in a test name, so the hyphens go:
        // test-live-measured becomes testlivemeasured.
        std::erase(name, '-');
        return name;
    });

TEST(SimulatorScenario, EveryNamedScenarioIsCoveredAndUnknownNamesAreRefused) {
    EXPECT_EQ(SimulatorScenario::names().front(), "synthetic");
    // The table above has 15 rows and no-ack is tested separately, which makes 16. A new scenario
    // fails this count until it is raised.
    EXPECT_EQ(SimulatorScenario::names().size(), 16u);
    std::set<std::string> unique(SimulatorScenario::names().begin(), SimulatorScenario::names().end());
    EXPECT_EQ(unique.size(), SimulatorScenario::names().size());
    EXPECT_FALSE(unique.contains("manual"));
    EXPECT_TRUE(SimulatorScenario::named("manual"));
    EXPECT_FALSE(SimulatorScenario::named("Synthetic"));
    EXPECT_FALSE(SimulatorScenario::named(""));
    for (const std::string& name : SimulatorScenario::names()) {
        EXPECT_EQ(SimulatorScenario::named(name)->claimsLiveEvidence(), name.starts_with("test-live-"))
            << name;
    }
}

TEST(SimulatorScenario, OnlyTheAcknowledgementScenariosChangeIt) {
    const auto plain = *SimulatorScenario::named("synthetic");
    // Compares the optional with 0; an empty one would be unequal, so this also proves that the
    // acknowledgement is sent.
    EXPECT_EQ(plain.acknowledgementDelayMs(), 0u);
    EXPECT_EQ(plain.acknowledgementExpiresAt(startMs), startMs + 60 * 60 * 1000);
    EXPECT_FALSE(plain.closeAfterUpgradeMs());

    EXPECT_FALSE(SimulatorScenario::named("no-ack")->acknowledgementDelayMs());
    EXPECT_TRUE(SimulatorScenario::named("no-ack")->framesBeforeAcknowledgement());
    EXPECT_EQ(SimulatorScenario::named("late-ack")->acknowledgementDelayMs(), 6'000u);
    EXPECT_EQ(SimulatorScenario::named("session-expiry")->acknowledgementExpiresAt(startMs),
              startMs + 10'000);
    EXPECT_EQ(SimulatorScenario::named("close-after")->closeAfterUpgradeMs(), 5'000u);
    EXPECT_TRUE(SimulatorScenario::named("redirect")->redirectsHandshake());
    EXPECT_FALSE(SimulatorScenario::named("manual")->sendsFrames());
}

TEST(SimulatorScenario, NoAckFramesCannotPassForAnAcknowledgement) {
    const auto scenario = *SimulatorScenario::named("no-ack");
    FrameProcessingStep step;
    SimulatorScenario::StreamState state{.sessionId = "sim-session-1"};
    for (int i = 1; i <= 3; ++i) {
        // The same time stamps the frame and judges it, so age cannot be the reason for the
        // rejection.
        const auto result =
            step.process(scenario.nextFrame(state, startMs + 100 * static_cast<std::uint64_t>(i)),
                         startMs + 100 * static_cast<std::uint64_t>(i));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().errorCase(), Case::malformedEnvelope);
    }
    EXPECT_FALSE(step.authenticatedSession());
}

TEST(SimulatorScenario, FaultsKeepTheirShape) {
    const ScenarioRun oversized = play(*SimulatorScenario::named("oversized"));
    // Index 4 is frame 5, the first faulty one.
    EXPECT_EQ(oversized.frames[4].error().actualBytes(), 300'000);
    // Only the size is wrong: the padded text is the envelope and trailing blanks.
    EXPECT_TRUE(nlohmann::json::accept(oversized.messages[4]));

    const ScenarioRun malformed = play(*SimulatorScenario::named("malformed"));
    // Frames 10 and 5 are broken in different ways, yet both end in the malformedEnvelope verdict
    // of the table.
    EXPECT_FALSE(nlohmann::json::accept(malformed.messages[9]));                 // not JSON at all
    EXPECT_TRUE(nlohmann::json::parse(malformed.messages[4]).contains("debug")); // one member too many

    const ScenarioRun replayed = play(*SimulatorScenario::named("replayed-sequence"));
    // Frame 5 repeats the sequence of frame 4 and frame 6 then carries 5, so the repeat uses up no
    // number.
    EXPECT_EQ(nlohmann::json::parse(replayed.messages[4]).at("sequence"), 4);
    EXPECT_EQ(frameOf(replayed.frames[5]).sequence, 5u);
}

// Two minutes of capture times around an hour boundary, where the generator's time base wraps:
// every phase of every track's motion (the longest period is a minute) and the wrap itself. Every
// frame passes the decoder, and no track jumps between frames 100 ms apart.
TEST(SimulatorScenario, SyntheticTracksStayInBoundsAndMoveSmoothly) {
    const TrackEnvelopeDecoder decoder;
    std::optional<NLOSTrackEnvelope> previous;
    std::set<NLOSTrackState> states;
    // Rounds down to the hour and steps back a minute. 1'750'000'000'000 is 400'000 ms past the
    // hour, so the boundary is 1'749'999'600'000 and the loop starts at 1'749'999'540'000; after
    // 600 of its 1200 steps it reaches the boundary.
    const std::uint64_t begin = 1'750'000'000'000ULL - (1'750'000'000'000ULL % 3'600'000) - 60'000;
    for (std::uint64_t t = begin; t < begin + 120'000; t += frameStepMs) {
        SyntheticFrameSettings settings{
            .sessionId = "sim-session-1", .capturedAtUnixMs = t, .expiresAtUnixMs = t + 2'000};
        const auto decoded = decoder.decode(syntheticFrameJson(settings), t);
        ASSERT_TRUE(decoded) << t << ": " << decoded.error().errorDescription();
        const NLOSTrackEnvelope& envelope = decoded->value();
        ASSERT_GE(envelope.tracks.size(), 3u);
        ASSERT_LE(envelope.tracks.size(), 5u);
        for (std::size_t i = 0; i < envelope.tracks.size(); ++i) {
            const NLOSTrack& track = envelope.tracks[i];
            states.insert(track.state);
            if (previous) {
                // Tracks are paired by index, which relies on the generator keeping their number
                // and order from frame to frame.
                const NLOSTrack& before = previous->tracks[i];
                const double jump =
                    std::hypot(track.positionM.x - before.positionM.x, track.positionM.y - before.positionM.y,
                               track.positionM.z - before.positionM.z);
                ASSERT_LT(jump, 0.2) << "track " << track.trackId << " at " << t;
            }
        }
        previous = envelope;
    }
    // Sets are compared for equality: each of the three states has to occur at some moment, and no
    // other may.
    EXPECT_EQ(states, (std::set<NLOSTrackState>{NLOSTrackState::tracking, NLOSTrackState::degraded,
                                                NLOSTrackState::unknown}));
}

} // namespace
} // namespace skelda::sim
