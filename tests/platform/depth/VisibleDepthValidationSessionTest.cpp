/*
 * Drives a validation session through whole runs on fake services and virtual time, and checks its
 * states, texts, live metrics and final diagnostic. A run asks for camera access, calibrates for
 * 15 seconds, scans a wall for 30 and ends completed, failed or cancelled. The Harness moves the
 * one clock behind the session's timers and feeds frames to a fake source; the event loop must
 * then be drained, because the session applies frames, errors and prompt answers only on its own
 * thread. Two helpers watch the signals, one recording their order and one acting from inside
 * them.
 */
#include "platform/depth/VisibleDepthValidationSession.h"

#include "tests/support/FakeDepthDevice.h"
#include "tests/support/ManualClock.h"

#include <QCoreApplication>
#include <QMetaEnum>
#include <QSignalSpy>
#include <QThread>
#include <atomic>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace skelda {
namespace {

using namespace skelda::testing;
using State = VisibleDepthRunState;
using Status = CameraAccess;
using Failure = VisibleDepthRunFailure::Kind;

// The expected texts are written out in full, so a change of wording in the session fails here.
// For a failed run the same text is expected twice, as the status message and as the diagnostic's
// failure reason.
const QString readyText = "Ready for an explicit local validation run.";
const QString waitingText = "Waiting for camera permission. No image will be saved.";
const QString calibrationText =
    "Calibration: point at a visible textured surface and move slowly for 15 seconds.";
const QString wallScanText =
    "Wall scan: keep the visible wall in frame and move slowly side to side for 30 seconds.";
const QString completedText =
    "Visible depth validation complete. Results remain labeled direct_depth, never NLOS.";
const QString cancelledText =
    "Validation cancelled. Aggregate metrics are available locally; no sensor samples were saved.";
const QString noDepthText = "No depth camera found. Connect a depth camera (such as an Orbbec Astra, an ASUS "
                            "Xtion or a Kinect for Xbox 360) and retry.";
const QString restrictedText =
    "Camera access is restricted on this computer. Ask the administrator for access "
    "to the depth camera's device before retrying.";
const QString deniedText =
    "Camera access is unavailable. Install the depth camera's udev rules (its Debian driver package ships "
    "them), reconnect the camera and retry visible depth validation.";
const QString declinedText = "Camera access was declined. Allow this user to open the depth camera's device, "
                             "reconnect the camera and retry visible depth validation.";
const QString emptyText =
    "Visible depth frames were unavailable or empty. Face a matte surface one to two metres away and retry.";
const QString stoppedText = "The depth camera's frame stream stopped before this phase completed. Keep the "
                            "camera connected and the window open, then retry.";
const QString interruptedText =
    "Depth camera validation was interrupted. Start a new run when the camera is available again.";

// Creates the one application object on first use and leaves it alive until the process ends.
// QCoreApplication keeps a reference to argc and uses argv for its whole life, so both are static
// too. The first caller's thread becomes Qt's main thread.
QCoreApplication& qtApplication() {
    static int argc = 1;
    static char name[] = "skelda_visible_depth_session_tests";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    return *app;
}

// Runs the jobs that are waiting for this thread. One call is enough for the few jobs of a normal
// step, but a large backlog is worked off in bounded batches and needs several calls, as the
// producer test at the end shows.
void drainEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// A session on fake services and virtual time. Frames come through the fake source and the
// session's own cross-thread posting, 60 per second of uptime, each with a depth map whose
// sampled pixels are half valid.
class Harness {
public:
    // The application has to exist before the session is built, since posted jobs are delivered by
    // its event loop.
    Harness() {
        qtApplication();
        halfValidMap->fillFloat32(1.0F);
        // Coverage looks at each eighth row and column, 24 x 32 = 768 pixels here. Columns 8, 24
        // and so on up to 248 are cleared, 16 of the 32 sampled ones, so 384 samples keep depth
        // and the coverage is exactly 0.5.
        for (std::size_t row = 0; row < 192; row += 8) {
            for (std::size_t column = 8; column < 256; column += 16) {
                halfValidMap->writeFloat32(row, column, 0.0F);
            }
        }
        rebuild();
    }

    // A new session over the current services, on this harness's clock.
    void rebuild() { session = std::make_unique<VisibleDepthValidationSession>(services(camera, frames)); }

    // Capabilities, thermal state and clock come from this harness; the camera and frame source
    // are passed in so that a second session can have its own. The bundle takes the pointers as
    // they are now, so a test that replaces capabilities must call rebuild() afterwards.
    VisibleDepthServices services(std::shared_ptr<CameraAccessSource> cameraService,
                                  std::shared_ptr<DepthFrameSource> frameSource) {
        return VisibleDepthServices{
            .capabilities = capabilities,
            .access = std::move(cameraService),
            .frames = std::move(frameSource),
            .thermal = thermal,
            .uptime = clock.uptimeClock(),
            .wallClock = clock.wallClock(),
            .scheduler = &clock,
        };
    }

    // The start time and frame index are set before the session starts, because start() emits
    // state changes at once and handlers read elapsedSeconds() from inside them.
    void start() {
        runStartMs = clock.nowUnixMs();
        nextFrame = 0;
        session->start("Framework Laptop 13", "Linux 6.1.0-18-amd64", "1.4 (112)");
    }

    double elapsedSeconds() const { return static_cast<double>(clock.nowUnixMs() - runStartMs) / 1000.0; }

    // Moves virtual time to `seconds` after the start, delivering frames on the way if asked: the
    // frames due at or before that time, floor(60 × seconds) + 1 from the start. A frame due at the
    // same moment as a clock tick arrives after the tick.
    void runUntil(double seconds, bool withFrames = true) {
        // Rounding to whole milliseconds keeps a value such as 14.999 from being cut to 14998 by
        // its binary form.
        const std::uint64_t target = runStartMs + static_cast<std::uint64_t>(std::llround(seconds * 1000));
        for (;;) {
            const std::uint64_t due = frameDueMs(nextFrame);
            if (due > target) {
                break;
            }
            // A frame that is already overdue, or not wanted, is skipped and not sent late. Its
            // index is still used up, so the next delivered frame has the timestamp and position
            // it would have had without the gap. After runUntil(14.0, false) the next index is
            // 841.
            if (due < clock.nowUnixMs() || !withFrames) {
                ++nextFrame; // a frame the camera never sent
                continue;
            }
            // The clock moves first, so a phase that ends at this moment is closed before the
            // frame arrives. The frame due at 15.000 s therefore belongs to the wall scan.
            clock.advance(due - clock.nowUnixMs());
            deliverFrame();
        }
        clock.advance(target - clock.nowUnixMs());
        drainEvents();
    }

    // Delivers `count` frames at 60 per second from now on.
    void deliverFrames(int count) {
        // Steps of 16 ms are slightly shorter than a sixtieth of a second, but the frame
        // timestamps come from the index and stay exactly 1/60 s apart. Fifteen frames take 240 ms
        // of clock time.
        for (int i = 0; i < count; ++i) {
            clock.advance(16);
            deliverFrame();
        }
    }

    // Sends the next frame and drains, so the session has handled it on return. Frame time starts
    // at 500 s, apart from the harness clock. The camera moves 0.001 m per frame, which at 60
    // frames per second is the 0.06 m/s that the tests expect.
    void deliverFrame() {
        const float x = 0.001F * static_cast<float>(nextFrame);
        frames->deliver(
            depthFrame(500.0 + static_cast<double>(nextFrame) / 60.0, {x, 1.5F, -0.25F}, depthMap));
        ++nextFrame;
        drainEvents();
    }

    // Declared before the session and so destroyed after it: the session's services hold a plain
    // pointer to this clock as their scheduler.
    ManualClock clock;
    std::shared_ptr<FakeCapabilitySource> capabilities = std::make_shared<FakeCapabilitySource>();
    std::shared_ptr<FakeCameraAccess> camera = std::make_shared<FakeCameraAccess>();
    std::shared_ptr<FakeDepthFrameSource> frames = std::make_shared<FakeDepthFrameSource>();
    std::shared_ptr<FakeThermalStateSource> thermal = std::make_shared<FakeThermalStateSource>();
    std::shared_ptr<MemoryDepthPixelBuffer> halfValidMap =
        std::make_shared<MemoryDepthPixelBuffer>(DepthPixelFormat::float32Metres, 256, 192);
    // The map put on each frame from deliverFrame(). Tests swap it for null or an empty map to
    // send frames without usable depth; halfValidMap itself stays unchanged.
    std::shared_ptr<const DepthPixelBuffer> depthMap = halfValidMap;
    std::unique_ptr<VisibleDepthValidationSession> session;

private:
    // Each due time is rounded from the index itself, so rounding errors do not add up: frames 0
    // to 3 are due at 0, 17, 33 and 50 ms, and frame 900 at exactly 15000.
    std::uint64_t frameDueMs(std::uint64_t index) const {
        return runStartMs +
               static_cast<std::uint64_t>(std::llround(static_cast<double>(index) * 1000.0 / 60.0));
    }

    std::uint64_t runStartMs = 0;
    std::uint64_t nextFrame = 0;
};

// Records every observable change but metrics, in emission order, as "property=value".
class ChangeLog {
public:
    // Each handler reads the property while its signal is being emitted, so an entry shows what an
    // observer would see at that point and not the value after the whole step.
    explicit ChangeLog(VisibleDepthValidationSession& session) {
        QObject::connect(&session, &VisibleDepthValidationSession::stateChanged, &context_, [this, &session] {
            entries.push_back(std::string("state=") +
                              QMetaEnum::fromType<VisibleDepthRunState>().valueToKey(int(session.state())));
        });
        QObject::connect(
            &session, &VisibleDepthValidationSession::statusMessageChanged, &context_,
            [this, &session] { entries.push_back("status=" + session.statusMessage().toStdString()); });
        QObject::connect(
            &session, &VisibleDepthValidationSession::diagnosticChanged, &context_, [this, &session] {
                entries.push_back(std::string("diagnostic=") + (session.diagnostic()
                                                                    ? session.diagnostic()->completionStatus()
                                                                    : "absent"));
            });
    }
    std::vector<std::string> entries;

private:
    // The connections use this object as their context, so they end with the log, and a log that
    // goes out of scope before the session is not called again.
    QObject context_;
};

std::string text(const QString& s) {
    return s.toStdString();
}

// Reads through the Qt property as a screen would. When there is no diagnostic the result is a
// value whose present() is false.
VisibleDepthDiagnosticValue readDiagnostic(const VisibleDepthValidationSession& session) {
    return session.property("diagnostic").value<VisibleDepthDiagnosticValue>();
}

// A run that ends before its first phase still lists both phases, each equal to the summary of an
// accumulator that saw no frames. The size check leaves only this helper on failure, not the
// calling test, but it keeps the indexing below within bounds.
void expectEmptyPhases(const VisibleDepthDiagnostic& diagnostic) {
    ASSERT_EQ(diagnostic.phases().size(), 2u);
    EXPECT_EQ(diagnostic.phases()[0],
              VisibleDepthPhaseAccumulator(VisibleDepthPhase::calibration, 15).summary());
    EXPECT_EQ(diagnostic.phases()[1],
              VisibleDepthPhaseAccumulator(VisibleDepthPhase::wallScan, 30).summary());
}

TEST(VisibleDepthValidationSessionTest, FreshSessionIsIdleAndReady) {
    Harness h;
    EXPECT_EQ(h.session->state(), State::idle);
    EXPECT_EQ(h.session->statusMessage(), readyText);
    EXPECT_EQ(h.session->metrics(), VisibleDepthLiveMetrics::initial(15));
    EXPECT_EQ(h.session->diagnostic(), std::nullopt);
    EXPECT_FALSE(readDiagnostic(*h.session).present());
    EXPECT_EQ(h.session->property("state").value<State>(), State::idle);
}

TEST(VisibleDepthValidationSessionTest, CompleteRunAtSixtyFramesPerSecond) {
    Harness h;
    h.thermal->set(ThermalState::fair);
    std::vector<std::pair<State, double>> transitions;
    QObject::connect(h.session.get(), &VisibleDepthValidationSession::stateChanged, h.session.get(),
                     [&] { transitions.emplace_back(h.session->state(), h.elapsedSeconds()); });
    // Captured inside the status signal because the reset values do not last: the frame due at
    // 15.000 s arrives right after the tick and has already changed the metrics when
    // runUntil(15.0) returns.
    std::optional<VisibleDepthLiveMetrics> metricsAtWallScan;
    QObject::connect(h.session.get(), &VisibleDepthValidationSession::statusMessageChanged, h.session.get(),
                     [&] {
                         if (h.session->statusMessage() == wallScanText) {
                             metricsAtWallScan = h.session->metrics();
                         }
                     });
    h.start();
    ASSERT_EQ(h.session->state(), State::calibration);
    ASSERT_EQ(h.frames->runs(),
              (std::vector<DepthRunConfiguration>{{DepthFrameSemantics::smoothedSceneDepth}}));

    // The first tick comes at 0.25 s with 14.75 s left, which is shown as 15 and not cut to 14.
    // The 16 frames due from 0 to 250 ms have been handled by then.
    h.runUntil(0.25);
    EXPECT_EQ(h.session->metrics().phaseSecondsRemaining, 15) << "first tick";
    EXPECT_EQ(h.session->metrics().thermalState, "fair");
    EXPECT_NEAR(h.session->metrics().fps, 60, 1);
    EXPECT_EQ(h.session->metrics().depthCoverage, 0.5);
    EXPECT_NEAR(h.session->metrics().movementMetersPerSecond, 0.06, 0.01);
    EXPECT_EQ(h.session->metrics().trackingState, "normal");

    h.runUntil(14.1);
    EXPECT_EQ(h.session->metrics().phaseSecondsRemaining, 1);
    EXPECT_EQ(h.session->state(), State::calibration);

    // Stopping 1 ms short and then at the full time pins the change to the tick at 15.0 s: an
    // early end fails the first check, a late one the second.
    h.runUntil(14.999);
    EXPECT_EQ(h.session->state(), State::calibration) << "the last tick before 15 s";
    h.runUntil(15.0);
    EXPECT_EQ(h.session->state(), State::wallScan);
    EXPECT_EQ(h.session->statusMessage(), wallScanText);
    EXPECT_EQ(metricsAtWallScan, VisibleDepthLiveMetrics::initial(30)) << "right after the change";
    EXPECT_EQ(h.frames->runs().size(), 1u) << "the frame source keeps running";

    h.runUntil(15.25);
    EXPECT_EQ(h.session->metrics().phaseSecondsRemaining, 30);
    h.runUntil(44.999);
    EXPECT_EQ(h.session->state(), State::wallScan);
    h.runUntil(45.0);
    EXPECT_EQ(h.session->state(), State::completed);
    EXPECT_EQ(h.session->statusMessage(), completedText);
    EXPECT_FALSE(h.frames->running());
    EXPECT_EQ(h.clock.pendingTimers(), 0u) << "the phase clock ended";

    // Both changes at 0 happen inside start(), as access is already granted. The wall scan is
    // timed from the end of calibration, so 15 + 30 puts completion at 45.
    EXPECT_EQ(transitions, (std::vector<std::pair<State, double>>{{State::requestingPermission, 0},
                                                                  {State::calibration, 0},
                                                                  {State::wallScan, 15.0},
                                                                  {State::completed, 45.0}}));

    ASSERT_TRUE(h.session->diagnostic());
    const auto& d = *h.session->diagnostic();
    EXPECT_EQ(d.completionStatus(), "completed");
    EXPECT_EQ(d.failureReason(), std::nullopt);
    EXPECT_EQ(d.cameraPermission(), "granted");
    EXPECT_EQ(d.deviceModelFamily(), "Framework Laptop 13");
    EXPECT_EQ(d.osVersion(), "Linux 6.1.0-18-amd64");
    EXPECT_EQ(d.appVersion(), "1.4 (112)");
    EXPECT_EQ(d.capabilities(), (VisibleDepthCapabilityFlags{true, true, true, true, false}));
    EXPECT_EQ(d.consent(), VisibleDepthConsentFlags(true, false));
    EXPECT_EQ(d.createdAt(),
              std::chrono::system_clock::time_point(std::chrono::milliseconds(h.clock.nowUnixMs())));
    ASSERT_EQ(d.phases().size(), 2u);
    const auto& calibration = d.phases()[0];
    const auto& wallScan = d.phases()[1];
    EXPECT_EQ(calibration.phase, VisibleDepthPhase::calibration);
    EXPECT_EQ(calibration.plannedDurationSeconds, 15);
    // Frames 0 to 899 are due before 15 s. Frame 900 falls on the closing tick and counts for the
    // wall scan, which holds frames 900 to 2699, 1800 in all. Frame 2700 at 45 s finds the run
    // completed and is not counted.
    EXPECT_EQ(calibration.frameCount, 900);
    EXPECT_NEAR(calibration.averageFPS, 60, 1e-6);
    EXPECT_EQ(calibration.averageDepthCoverage, 0.5);
    // Observed duration runs from the first to the last frame time, 899 gaps of 1/60 s or about
    // 14.98 s, and so stays below the planned 15.
    EXPECT_NEAR(calibration.observedDurationSeconds, 899.0 / 60.0, 1e-9);
    EXPECT_EQ(calibration.peakThermalState, "fair");
    EXPECT_EQ(wallScan.phase, VisibleDepthPhase::wallScan);
    EXPECT_EQ(wallScan.plannedDurationSeconds, 30);
    EXPECT_EQ(wallScan.frameCount, 1800);
    EXPECT_NEAR(wallScan.averageMovementMetersPerSecond, 0.06, 1e-3);
    EXPECT_EQ(wallScan.finalTrackingState, "normal");

    // What the panel reads: the session's properties as their typed values.
    const VisibleDepthDiagnosticValue preview = readDiagnostic(*h.session);
    ASSERT_TRUE(preview.present());
    EXPECT_EQ(*preview.diagnostic(), d);
    EXPECT_EQ(preview.physicalNLOSStatus(), "blocked_raw_transients_unavailable");
    EXPECT_EQ(preview.cameraPermission(), "granted");
    EXPECT_EQ(preview.evidenceLabel(), "direct_depth");
    EXPECT_EQ(preview.completionStatus(), "completed");
    EXPECT_EQ(preview.phaseCount(), 2);
    ASSERT_TRUE(preview.encodable());
    EXPECT_EQ(preview.encodedByteCount(), static_cast<qint64>(d.encodedJSON()->size()));
    EXPECT_FALSE(preview.hasFailureReason());
    EXPECT_EQ(h.session->property("state").value<State>(), State::completed);
}

// A phase is judged once, at its end, on two questions: were there enough frames with depth, and
// is the newest frame recent. Fifteen usable frames are the fewest that pass and a silence of up
// to 2 s is accepted. Having too little depth is reported ahead of a stopped stream, so a phase
// with no frames fails as empty.
TEST(VisibleDepthValidationSessionTest, PhaseEndChecks) {
    struct Row {
        const char* name;
        std::function<void(Harness&)> calibration;
        State state;
        QString message;
    };
    const Row rows[] = {
        {"15 frames at the end pass",
         [](Harness& h) {
             // The frames run from 14.016 s to 14.240 s, less than a second before the end, so the
             // silence rule cannot decide this row or the next and only the count does.
             h.runUntil(14.0, false);
             h.deliverFrames(15);
             h.runUntil(15.0, false);
         },
         State::wallScan, wallScanText},
        {"14 frames fail",
         [](Harness& h) {
             h.runUntil(14.0, false);
             h.deliverFrames(14);
             h.runUntil(15.0, false);
         },
         State::failed, emptyText},
        {"frames without depth fail",
         [](Harness& h) {
             h.depthMap = nullptr;
             h.runUntil(15.0);
         },
         State::failed, emptyText},
        {"frames with an empty depth map fail",
         [](Harness& h) {
             h.depthMap = uniformDepthMap(256, 192, 0.0F);
             h.runUntil(15.0);
         },
         State::failed, emptyText},
        {"frames that stop 3 s before the end fail at the end",
         [](Harness& h) {
             // The last frame is due at exactly 12.000 s, which leaves 3 s of silence at the end,
             // above the 2 s limit.
             h.runUntil(12.0);
             h.runUntil(14.999, false);
             EXPECT_EQ(h.session->state(), State::calibration) << "not judged before the end";
             h.runUntil(15.0, false);
         },
         State::failed, stoppedText},
        {"a silence of exactly 2 s at the end passes",
         [](Harness& h) {
             // Frame 780 is due at exactly 13.000 s, so the silence is 2.000 s and shows that the
             // limit itself is still accepted.
             h.runUntil(13.0);
             h.runUntil(15.0, false);
         },
         State::wallScan, wallScanText},
        {"a pause in the middle of the phase does not matter",
         [](Harness& h) {
             // Seven seconds without frames go unnoticed, because the stream has resumed by the
             // time the phase is judged.
             h.runUntil(3.0);
             h.runUntil(10.0, false);
             h.runUntil(15.0);
         },
         State::wallScan, wallScanText},
        {"no frames at all fail as empty", [](Harness& h) { h.runUntil(15.0, false); }, State::failed,
         emptyText},
    };
    for (const auto& row : rows) {
        Harness h;
        h.start();
        row.calibration(h);
        EXPECT_EQ(h.session->state(), row.state) << row.name;
        EXPECT_EQ(h.session->statusMessage(), row.message) << row.name;
        // The expected kind is worked out from the row's state and message, so the table cannot
        // contradict itself: no failure when the phase passed, otherwise empty frames or a stopped
        // stream according to the text.
        EXPECT_EQ(h.session->failure().kind(), row.state != State::failed ? Failure::none
                                               : row.message == emptyText ? Failure::framesEmpty
                                                                          : Failure::frameStreamStopped)
            << row.name;
        if (row.state == State::failed) {
            ASSERT_TRUE(h.session->diagnostic()) << row.name;
            EXPECT_EQ(h.session->diagnostic()->failureReason(), text(row.message)) << row.name;
            EXPECT_FALSE(h.frames->running()) << row.name;
            EXPECT_EQ(h.clock.pendingTimers(), 0u) << row.name;
        }
    }
}

// The second phase has its own frame count and silence check, and its failure leaves the finished
// calibration summary in place. Frames stop at 42.0 s, 3 s before the end; by then frames 900 to
// 2520 are in, 1621 of them, so the count is ample and only the silence fails the run.
TEST(VisibleDepthValidationSessionTest, WallScanIsJudgedAtItsOwnEnd) {
    Harness h;
    h.start();
    h.runUntil(42.0);
    h.runUntil(44.999, false);
    EXPECT_EQ(h.session->state(), State::wallScan);
    h.runUntil(45.0, false);
    EXPECT_EQ(h.session->state(), State::failed);
    EXPECT_EQ(h.session->statusMessage(), stoppedText);
    EXPECT_EQ(h.session->diagnostic()->phases()[0].frameCount, 900);
    EXPECT_GT(h.session->diagnostic()->phases()[1].frameCount, 1000);
}

TEST(VisibleDepthValidationSessionTest, UnsupportedDeviceFailsAtOnce) {
    struct Row {
        const char* name;
        bool worldTracking, sceneDepth, smoothed;
    };
    // World tracking is required even when depth is offered, and tracking without either kind of
    // depth is not enough. Both cases give the same message and kind of failure.
    const Row rows[] = {
        {"no world tracking", false, true, true},
        {"world tracking without depth", true, false, false},
    };
    for (const auto& row : rows) {
        Harness h;
        h.capabilities =
            std::make_shared<FakeCapabilitySource>(row.worldTracking, row.sceneDepth, row.smoothed, false);
        h.rebuild();
        // The log has to be made after rebuild(), which replaces the session; a log on the earlier
        // one would hear nothing.
        ChangeLog log(*h.session);
        h.start();
        // The run fails before asking for access, so requestingPermission does not appear. State,
        // then text, then diagnostic is the order in which a finished run announces itself.
        EXPECT_EQ(log.entries, (std::vector<std::string>{"state=failed", "status=" + text(noDepthText),
                                                         "diagnostic=failed"}))
            << row.name;
        ASSERT_TRUE(h.session->diagnostic());
        EXPECT_EQ(h.session->diagnostic()->cameraPermission(), "not_requested");
        EXPECT_EQ(h.session->diagnostic()->failureReason(), text(noDepthText));
        EXPECT_EQ(h.session->failure().kind(), Failure::noDepthCamera);
        expectEmptyPhases(*h.session->diagnostic());
        EXPECT_TRUE(h.frames->runs().empty());
        EXPECT_EQ(h.camera->requests(), 0);
    }
}

// Uses the session's own default services instead of fakes. No Harness is made here, so the
// application has to be created by hand first. Even with every capability flag false the
// diagnostic can still be encoded.
TEST(VisibleDepthValidationSessionTest, DesktopServicesReportNoSceneDepth) {
    qtApplication();
    VisibleDepthValidationSession session;
    session.start("Linux desktop", "Debian 12", "0.1.0 (unknown)");
    EXPECT_EQ(session.state(), State::failed);
    EXPECT_EQ(session.statusMessage(), noDepthText);
    ASSERT_TRUE(session.diagnostic());
    EXPECT_EQ(session.diagnostic()->capabilities(), VisibleDepthCapabilityFlags{});
    EXPECT_TRUE(session.diagnostic()->encodedJSON().has_value());
}

TEST(VisibleDepthValidationSessionTest, DepthSemanticsFollowTheDevice) {
    struct Row {
        bool sceneDepth, smoothed;
        DepthFrameSemantics semantics;
    };
    // Either kind of depth is enough to start, and smoothed depth is chosen when both are there.
    for (const Row row : {Row{true, false, DepthFrameSemantics::sceneDepth},
                          Row{false, true, DepthFrameSemantics::smoothedSceneDepth},
                          Row{true, true, DepthFrameSemantics::smoothedSceneDepth}}) {
        Harness h;
        h.capabilities = std::make_shared<FakeCapabilitySource>(true, row.sceneDepth, row.smoothed, false);
        h.rebuild();
        h.start();
        EXPECT_EQ(h.session->state(), State::calibration);
        ASSERT_EQ(h.frames->runs().size(), 1u);
        EXPECT_EQ(h.frames->runs()[0].frameSemantics, row.semantics);
    }
}

TEST(VisibleDepthValidationSessionTest, AuthorizedPermissionStartsCalibrationInTheSameStep) {
    Harness h;
    ChangeLog log(*h.session);
    h.start();
    // With access already granted, both states pass inside one start() call and no event loop turn
    // is needed. Each state is announced before its text, and no diagnostic entry appears because
    // a first run has none to clear.
    EXPECT_EQ(log.entries,
              (std::vector<std::string>{"state=requestingPermission", "status=" + text(waitingText),
                                        "state=calibration", "status=" + text(calibrationText)}));
    EXPECT_EQ(h.clock.pendingTimers(), 1u) << "the phase clock";
}

TEST(VisibleDepthValidationSessionTest, RefusedPermissionFailsWithItsMessage) {
    struct Row {
        Status status;
        const char* permission;
        QString message;
        Failure failure;
    };
    // The last row is a status outside the enum. It is handled like denied, so an unknown answer
    // does not let the run go on. In all three rows neither the frame source nor the phase clock
    // is started.
    for (const auto& row : {Row{Status::restricted, "restricted", restrictedText, Failure::accessRestricted},
                            Row{Status::denied, "denied", deniedText, Failure::accessUnavailable},
                            Row{static_cast<Status>(77), "denied", deniedText, Failure::accessUnavailable}}) {
        Harness h;
        h.camera->setStatus(row.status);
        h.start();
        EXPECT_EQ(h.session->state(), State::failed) << row.permission;
        EXPECT_EQ(h.session->statusMessage(), row.message);
        EXPECT_EQ(h.session->failure().kind(), row.failure) << row.permission;
        ASSERT_TRUE(h.session->diagnostic());
        EXPECT_EQ(h.session->diagnostic()->cameraPermission(), row.permission);
        EXPECT_EQ(h.session->diagnostic()->completionStatus(), "failed");
        expectEmptyPhases(*h.session->diagnostic());
        EXPECT_TRUE(h.frames->runs().empty());
        EXPECT_EQ(h.clock.pendingTimers(), 0u);
    }
}

TEST(VisibleDepthValidationSessionTest, PromptAnswerArrivesFromAnotherThread) {
    for (const bool granted : {true, false}) {
        Harness h;
        h.camera->setStatus(Status::undecided);
        h.start();
        EXPECT_EQ(h.session->state(), State::requestingPermission);
        EXPECT_EQ(h.session->statusMessage(), waitingText);
        // Stops the test if no prompt was raised, since the answer below needs a pending request.
        ASSERT_EQ(h.camera->requests(), 1);

        // The answer is only queued for the session's thread. Until drainEvents() runs it the
        // session keeps waiting, which the next check relies on.
        h.camera->answerFromAnotherThread(granted);
        EXPECT_EQ(h.session->state(), State::requestingPermission)
            << "applied on the main thread, not the caller's";
        drainEvents();
        if (granted) {
            EXPECT_EQ(h.session->state(), State::calibration);
            EXPECT_EQ(h.session->statusMessage(), calibrationText);
            EXPECT_EQ(h.frames->runs().size(), 1u);
        } else {
            EXPECT_EQ(h.session->state(), State::failed);
            // Declining the prompt has a text of its own, different from access that was denied
            // beforehand, although the diagnostic records denied for both.
            EXPECT_EQ(h.session->statusMessage(), declinedText);
            EXPECT_EQ(h.session->diagnostic()->cameraPermission(), "denied");
            EXPECT_TRUE(h.frames->runs().empty());
        }
    }
}

// Cancelling does not withdraw the prompt, so its answer can still come in after the run has
// ended. A late grant is only recorded, while a late refusal turns the cancelled run into a failed
// one.
TEST(VisibleDepthValidationSessionTest, CancelDuringThePromptThenALateAnswer) {
    {
        Harness h;
        h.camera->setStatus(Status::undecided);
        h.start();
        h.session->cancel();
        EXPECT_EQ(h.session->state(), State::cancelled);
        EXPECT_EQ(h.session->statusMessage(), cancelledText);
        // While the prompt is open the permission still counts as not requested. It changes when
        // the answer is applied, not when the question is put.
        EXPECT_EQ(h.session->diagnostic()->cameraPermission(), "not_requested");

        h.camera->answerFromAnotherThread(true);
        drainEvents();
        EXPECT_EQ(h.session->state(), State::cancelled) << "a late grant starts nothing";
        EXPECT_TRUE(h.frames->runs().empty());
        EXPECT_EQ(h.clock.pendingTimers(), 0u);
        // The answer was recorded: the next rebuild of the diagnostic shows it.
        h.session->setExportConsent(true);
        EXPECT_EQ(h.session->diagnostic()->cameraPermission(), "granted");
        EXPECT_EQ(h.session->diagnostic()->completionStatus(), "cancelled");
    }
    {
        Harness h;
        h.camera->setStatus(Status::undecided);
        h.start();
        h.session->cancel();
        h.camera->answerFromAnotherThread(false);
        drainEvents();
        EXPECT_EQ(h.session->state(), State::failed) << "a late refusal still fails the run";
        EXPECT_EQ(h.session->statusMessage(), declinedText);
        // The refusal also replaces the cancelled run's diagnostic at once, whereas the late grant
        // above showed up only after a rebuild.
        EXPECT_EQ(h.session->diagnostic()->cameraPermission(), "denied");
        EXPECT_EQ(h.session->diagnostic()->failureReason(), text(declinedText));
        EXPECT_EQ(h.session->failure().kind(), Failure::accessDeclined);
    }
}

// Errors and interruptions come from the platform's thread, so like the prompt's answer they take
// effect when the main thread drains. An error carries the platform's text into the message,
// whereas an interruption has a fixed one. Frames already counted stay in the diagnostic.
TEST(VisibleDepthValidationSessionTest, PlatformFailuresDuringWallScan) {
    struct Row {
        const char* name;
        std::function<void(FakeDepthFrameSource&)> report;
        QString message;
        VisibleDepthRunFailure failure;
    };
    const Row rows[] = {
        {"error",
         [](FakeDepthFrameSource& f) { f.reportErrorFromAnotherThread("The camera stopped responding."); },
         "Depth camera validation stopped: The camera stopped responding.",
         VisibleDepthRunFailure::cameraFailed("The camera stopped responding.")},
        {"interruption", [](FakeDepthFrameSource& f) { f.interruptFromAnotherThread(); }, interruptedText,
         VisibleDepthRunFailure(Failure::interrupted)},
    };
    for (const auto& row : rows) {
        Harness h;
        h.start();
        h.runUntil(20.0);
        ASSERT_EQ(h.session->state(), State::wallScan);
        row.report(*h.frames);
        EXPECT_EQ(h.session->state(), State::wallScan) << row.name << ": not before the main thread runs it";
        drainEvents();
        EXPECT_EQ(h.session->state(), State::failed) << row.name;
        EXPECT_EQ(h.session->statusMessage(), row.message) << row.name;
        ASSERT_TRUE(h.session->diagnostic());
        EXPECT_EQ(h.session->diagnostic()->failureReason(), text(row.message)) << row.name;
        EXPECT_EQ(h.session->failure(), row.failure) << row.name;
        EXPECT_EQ(h.session->diagnostic()->phases()[0].frameCount, 900) << row.name;
        EXPECT_FALSE(h.frames->running());
        EXPECT_EQ(h.clock.pendingTimers(), 0u);

        // A frame that was already on its way is dropped.
        const auto metrics = h.session->metrics();
        // This and metrics above are copies, so a later change in the session shows up as a
        // difference.
        const auto diagnostic = h.session->diagnostic();
        h.deliverFrames(3);
        // Runs past 45 s, when the wall scan would have ended, to show that no leftover tick
        // changes the result.
        h.runUntil(50.0, false);
        EXPECT_EQ(h.session->metrics(), metrics) << row.name;
        EXPECT_EQ(h.session->diagnostic(), diagnostic) << row.name;
    }
}

// A second start() is ignored both while the prompt is open and during a phase. It must not ask
// again, restart the frame source, add a phase clock or replace the device texts given by the
// first call.
TEST(VisibleDepthValidationSessionTest, StartIsIgnoredWhileARunIsInProgress) {
    Harness h;
    h.camera->setStatus(Status::undecided);
    h.start();
    h.session->start("Other", "Other OS", "9");
    EXPECT_EQ(h.camera->requests(), 1) << "no second prompt";
    h.camera->answerFromAnotherThread(true);
    drainEvents();
    h.runUntil(5.0);

    const auto metrics = h.session->metrics();
    QSignalSpy anyState(h.session.get(), &VisibleDepthValidationSession::stateChanged);
    QSignalSpy anyMetrics(h.session.get(), &VisibleDepthValidationSession::metricsChanged);
    QSignalSpy anyStatus(h.session.get(), &VisibleDepthValidationSession::statusMessageChanged);
    h.session->start("Other", "Other OS", "9");
    EXPECT_EQ(anyState.count() + anyMetrics.count() + anyStatus.count(), 0);
    EXPECT_EQ(h.session->metrics(), metrics);
    EXPECT_EQ(h.frames->runs().size(), 1u);
    EXPECT_EQ(h.clock.pendingTimers(), 1u) << "still one phase clock";

    h.session->cancel();
    EXPECT_EQ(h.session->diagnostic()->deviceModelFamily(), "Framework Laptop 13")
        << "the texts of the running start";
    // The answer came before the clock moved, so calibration began at 0 and holds the frames due
    // from 0 to 5.0 s inclusive, 301 of them.
    EXPECT_EQ(h.session->diagnostic()->phases()[0].frameCount, 5 * 60 + 1);
}

TEST(VisibleDepthValidationSessionTest, CancelEndsOnlyARunInProgress) {
    Harness h;
    // Compares against the session as it is at the moment of the call, so the same check serves
    // the idle state and the three finished states.
    const auto expectCancelIsInert = [&h](const char* when) {
        const auto diagnostic = h.session->diagnostic();
        const auto message = h.session->statusMessage();
        QSignalSpy anyState(h.session.get(), &VisibleDepthValidationSession::stateChanged);
        QSignalSpy anyDiagnostic(h.session.get(), &VisibleDepthValidationSession::diagnosticChanged);
        h.session->cancel();
        EXPECT_EQ(anyState.count() + anyDiagnostic.count(), 0) << when;
        EXPECT_EQ(h.session->diagnostic(), diagnostic) << when;
        EXPECT_EQ(h.session->statusMessage(), message) << when;
    };
    expectCancelIsInert("idle");

    h.start();
    h.runUntil(16.0);
    // Taken just before cancelling, so that only the pause made by cancel() itself is counted.
    const int pausesBefore = h.frames->pauses();
    ChangeLog log(*h.session);
    h.session->cancel();
    EXPECT_EQ(log.entries, (std::vector<std::string>{"state=cancelled", "status=" + text(cancelledText),
                                                     "diagnostic=cancelled"}));
    EXPECT_EQ(h.frames->pauses(), pausesBefore + 1);
    EXPECT_EQ(h.clock.pendingTimers(), 0u);
    EXPECT_EQ(h.session->diagnostic()->failureReason(), std::nullopt);
    EXPECT_EQ(h.session->diagnostic()->phases()[0].frameCount, 900);
    // Frame 900 at 15.0 s to frame 960 at 16.0 s, both counted, make 61. The unfinished phase is
    // summarised with what it has.
    EXPECT_EQ(h.session->diagnostic()->phases()[1].frameCount, 61) << "15.0 s to 16.0 s inclusive";
    expectCancelIsInert("cancelled");

    // The same session is started again after a cancelled and then a completed run, so each
    // finished state has to accept a new start.
    h.start();
    h.runUntil(45.0);
    ASSERT_EQ(h.session->state(), State::completed);
    expectCancelIsInert("completed");

    h.start();
    h.runUntil(15.0, false);
    ASSERT_EQ(h.session->state(), State::failed);
    expectCancelIsInert("failed");
}

// Consent can be set at any time, but it changes a diagnostic only when there is one. The session
// then builds it anew with the current time and consent, and keeps the run's identifier, result
// and phases. A new start clears the consent, so agreement to export one run does not carry over
// to the next.
TEST(VisibleDepthValidationSessionTest, ExportConsentRebuildsTheDiagnostic) {
    Harness h;
    h.session->setExportConsent(true);
    EXPECT_EQ(h.session->diagnostic(), std::nullopt) << "only the flag is stored";
    h.start();
    h.runUntil(45.0);
    ASSERT_TRUE(h.session->diagnostic());
    // A copy, since the session's own diagnostic is replaced when the consent changes and the two
    // are compared below.
    const auto completed = *h.session->diagnostic();
    EXPECT_FALSE(completed.consent().diagnosticExport()) << "a start resets the consent";

    // Moves the clock 90 s on so that the rebuilt diagnostic gets a different creation time; the
    // unchanged identifier then shows that it is still the same run.
    h.clock.set(h.clock.nowUnixMs() + 90'000);
    QSignalSpy rebuilt(h.session.get(), &VisibleDepthValidationSession::diagnosticChanged);
    h.session->setExportConsent(true);
    EXPECT_EQ(rebuilt.count(), 1);
    const auto& consented = *h.session->diagnostic();
    EXPECT_EQ(consented.consent(), VisibleDepthConsentFlags(true, true));
    EXPECT_EQ(consented.createdAt(), completed.createdAt() + std::chrono::seconds(90));
    EXPECT_EQ(consented.sessionId(), completed.sessionId());
    EXPECT_EQ(consented.completionStatus(), "completed");
    EXPECT_EQ(consented.phases(), completed.phases());
    EXPECT_TRUE(readDiagnostic(*h.session).diagnosticExport());

    // A failed run keeps its reason through the rebuild; a new run gets a new identifier.
    h.start();
    h.runUntil(15.0, false);
    const auto failed = *h.session->diagnostic();
    EXPECT_NE(failed.sessionId(), completed.sessionId());
    h.session->setExportConsent(true);
    EXPECT_EQ(h.session->diagnostic()->failureReason(), text(emptyText));
    EXPECT_EQ(h.session->diagnostic()->sessionId(), failed.sessionId());
    h.session->setExportConsent(false);
    EXPECT_FALSE(h.session->diagnostic()->consent().diagnosticExport());

    // The next run starts without the last one's failure, and says so.
    QSignalSpy cleared(h.session.get(), &VisibleDepthValidationSession::failureChanged);
    h.start();
    EXPECT_FALSE(h.session->failure().present());
    // One signal for the clearing and none for a new failure, because the new run has not failed.
    EXPECT_EQ(cleared.count(), 1);
}

TEST(VisibleDepthValidationSessionTest, DiagnosticIsAbsentWhileARunIsInProgress) {
    Harness h;
    h.start();
    h.runUntil(15.0, false);
    ASSERT_TRUE(h.session->diagnostic());
    ChangeLog log(*h.session);
    h.start();
    // The old diagnostic goes before any other change is announced, so no observer sees the new
    // run's state beside the last run's result.
    EXPECT_EQ(log.entries.front(), "diagnostic=absent");
    EXPECT_EQ(h.session->diagnostic(), std::nullopt);
    EXPECT_FALSE(readDiagnostic(*h.session).present());
}

// An observer that acts once from inside one of the session's signals, the first time `when`
// holds there, as a screen's handler may (cancel on a state change, start again on completion).
class ReentrantObserver {
public:
    // Connects to whichever parameterless signal the caller passes and runs act directly inside
    // the emission, while the session is still in the middle of its step. The test and the action
    // are moved into the handler, so temporaries can be passed.
    ReentrantObserver(VisibleDepthValidationSession& session, void (VisibleDepthValidationSession::*signal)(),
                      std::function<bool()> when, std::function<void()> act) {
        QObject::connect(&session, signal, &context_, [this, when = std::move(when), act = std::move(act)] {
            if (!acted && when()) {
                // Set before act() runs, because the action makes the session emit again and can
                // re-enter this handler. Setting it afterwards would let the action repeat itself.
                acted = true;
                act();
            }
        });
    }
    bool acted = false;

private:
    QObject context_;
};

// Here a handler cancels or restarts the run while the session is partway through a step. When the
// signal returns, the session must notice that the run it was working on is over and drop the rest
// of the step; otherwise it would overwrite the cancelled state or push the new run into the next
// phase.
TEST(VisibleDepthValidationSessionTest, AnObserverThatEndsTheRunFromASignalHasTheLastWord) {
    using Session = VisibleDepthValidationSession;
    struct Row {
        const char* name;
        void (Session::*signal)();
        std::function<bool(Session&)> when;
        bool startAgain; // cancel, then start a new run from the same signal
        State expectedState;
        QString expectedStatus;
    };
    // A tick publishes the remaining time before the phase is judged, so there is one metrics
    // signal with 0 seconds left while the state is still the old phase. That is the last moment
    // to step in before the phase changes.
    const auto atPhaseEnd = [](State phase) {
        return [phase](Session& s) { return s.state() == phase && s.metrics().phaseSecondsRemaining == 0; };
    };
    const auto inState = [](State state) { return [state](Session& s) { return s.state() == state; }; };
    const std::vector<Row> rows{
        {"cancel from the tick that ends calibration", &Session::metricsChanged,
         atPhaseEnd(State::calibration), false, State::cancelled, cancelledText},
        {"cancel from the tick that ends the wall scan", &Session::metricsChanged,
         atPhaseEnd(State::wallScan), false, State::cancelled, cancelledText},
        {"cancel as the wall scan begins", &Session::stateChanged, inState(State::wallScan), false,
         State::cancelled, cancelledText},
        {"cancel at the wall scan's instruction", &Session::statusMessageChanged, inState(State::wallScan),
         false, State::cancelled, cancelledText},
        {"cancel as calibration begins", &Session::stateChanged, inState(State::calibration), false,
         State::cancelled, cancelledText},
        {"start again when the run completes", &Session::stateChanged, inState(State::completed), true,
         State::calibration, calibrationText},
        // The new run began at 15 s on a clock of its own: at 50 s it is 35 s in.
        {"start again from the tick that ends calibration", &Session::metricsChanged,
         atPhaseEnd(State::calibration), true, State::wallScan, wallScanText},
    };
    for (const Row& row : rows) {
        Harness h;
        Session& session = *h.session;
        ReentrantObserver observer(
            session, row.signal, [&] { return row.when(session); },
            [&] {
                // In the row that waits for completion this call does nothing, as the run is
                // already over, and start() then works alone.
                session.cancel();
                if (row.startAgain) {
                    session.start("Restarted", "OS", "1");
                }
            });
        h.start();
        // An undisturbed run would complete at 45 s, so a session that ignored the handler would
        // be found completed here. The run restarted at 45 s is 5 s into calibration instead.
        h.runUntil(50.0);
        ASSERT_TRUE(observer.acted) << row.name;
        EXPECT_EQ(session.state(), row.expectedState) << row.name;
        EXPECT_EQ(text(session.statusMessage()), text(row.expectedStatus)) << row.name;
        // A restarted run is still going, so the checks on a finished run below do not apply to
        // it. A single pending timer shows that the old run's clock was stopped and not left
        // ticking beside the new one.
        if (row.startAgain) {
            EXPECT_EQ(session.diagnostic(), std::nullopt) << row.name << ": the new run has none yet";
            EXPECT_EQ(h.clock.pendingTimers(), 1u) << row.name << ": the new run's clock only";
            EXPECT_TRUE(h.frames->running()) << row.name;
            continue;
        }
        ASSERT_TRUE(session.diagnostic()) << row.name;
        EXPECT_EQ(session.diagnostic()->completionStatus(), "cancelled") << row.name;
        EXPECT_EQ(h.clock.pendingTimers(), 0u) << row.name;
        EXPECT_FALSE(h.frames->running()) << row.name;
        // Nothing is left in progress: a new start runs.
        h.start();
        EXPECT_EQ(session.state(), State::calibration) << row.name;
    }
}

// The metrics signal is emitted while a frame is being processed. If the handler starts a new run
// there, the rest of the processing must not add the frame to the new run or leave its time behind
// as the previous frame.
TEST(VisibleDepthValidationSessionTest, AFrameWhoseSignalStartsANewRunStaysOutOfIt) {
    Harness h;
    VisibleDepthValidationSession& session = *h.session;
    // The first measured frame gives a rate above zero, whereas the reset metrics hold zero, so
    // the handler waits for a frame and ignores the signals of the start itself.
    ReentrantObserver observer(
        session, &VisibleDepthValidationSession::metricsChanged, [&] { return session.metrics().fps > 0; },
        [&] {
            session.cancel();
            session.start("Restarted", "OS", "1");
        });
    h.start();
    session.processFrame(depthFrame(10.0, {}, h.halfValidMap));
    ASSERT_TRUE(observer.acted);
    ASSERT_EQ(session.state(), State::calibration);

    session.processFrame(depthFrame(10.5, {}, h.halfValidMap));
    // Had the frame at 10.0 leaked into the new run, the gap to 10.5 would give 2 frames per
    // second. A rate of 60 is what a run's first frame gets, with nothing before it.
    EXPECT_NEAR(session.metrics().fps, 60, 1e-9) << "the new run's first frame";
    session.cancel();
    EXPECT_EQ(session.diagnostic()->phases()[0].frameCount, 1);
}

// The measurement step, driven directly on the main thread.
class ProcessFrameTest : public ::testing::Test {
protected:
    // Access is granted by default, so each test begins in calibration with no frames seen and the
    // clock at the start of the phase.
    void SetUp() override { h.start(); }

    const VisibleDepthLiveMetrics& metrics() const { return h.session->metrics(); }

    Harness h;
};

// Rate and movement come from the gap to the previous frame, with limits for gaps that are tiny,
// zero or negative. A timestamp that is not a number makes the frame drop out altogether: it
// changes neither the live values nor the averages.
TEST_F(ProcessFrameTest, IntervalAndMovement) {
    h.session->processFrame(depthFrame(10.0, {0, 0, 0}));
    EXPECT_NEAR(metrics().fps, 60, 1e-9) << "first frame: as if one sixtieth of a second after the last";
    EXPECT_EQ(metrics().movementMetersPerSecond, 0);

    // A gap of 1/30 s gives 30 frames per second, and 0.01 m in that time is 0.3 m/s.
    h.session->processFrame(depthFrame(10.0 + 1.0 / 30.0, {0.01F, 0, 0}));
    EXPECT_NEAR(metrics().fps, 30, 1e-6);
    EXPECT_NEAR(metrics().movementMetersPerSecond, 0.3, 1e-5);

    // With no time between the frames the rate stops at 240, while movement uses a smallest gap of
    // 0.0001 s: 0.001 m / 0.0001 s = 10 m/s. The two limits are separate.
    h.session->processFrame(depthFrame(10.0 + 1.0 / 30.0, {0.011F, 0, 0}));
    EXPECT_EQ(metrics().fps, 240) << "repeated timestamp";
    EXPECT_NEAR(metrics().movementMetersPerSecond, 10, 1e-3)
        << "0.001 m over the minimum interval, unclamped";

    h.session->processFrame(depthFrame(9.0, {0.011F, 0, 0}));
    EXPECT_EQ(metrics().fps, 240) << "timestamp moved backwards";

    h.session->processFrame(depthFrame(std::nan(""), {0.011F, 0, 0}));
    EXPECT_EQ(metrics().fps, 240);

    h.session->cancel();
    const auto& calibration = h.session->diagnostic()->phases()[0];
    EXPECT_EQ(calibration.frameCount, 4) << "the NaN timestamp is not counted";
    // Averages are taken over the per-frame values and not over the total time, so the rate is 570
    // / 4 = 142.5 and the movement 10.3 / 4 = 2.575.
    EXPECT_NEAR(calibration.averageFPS, (60 + 30 + 240 + 240) / 4.0, 1e-6);
    EXPECT_NEAR(calibration.averageMovementMetersPerSecond, (0 + 0.3 + 10 + 0) / 4.0, 1e-4);
}

// The live value shows the raw 0.1 m / 0.0001 s = 1000 m/s, but the accumulator limits each frame
// to 20 m/s before averaging. One bad position therefore cannot swamp the phase's average.
TEST_F(ProcessFrameTest, TenCentimetreJumpIsClampedOnlyInTheAccumulator) {
    h.session->processFrame(depthFrame(1.0, {0, 0, 0}));
    h.session->processFrame(depthFrame(1.0, {0.1F, 0, 0}));
    EXPECT_NEAR(metrics().movementMetersPerSecond, 1000, 0.1);
    h.session->cancel();
    EXPECT_EQ(h.session->diagnostic()->phases()[0].averageMovementMetersPerSecond, 10) << "(0 + 20) / 2";
}

TEST_F(ProcessFrameTest, LabelsCoverageAndRemainingSeconds) {
    h.thermal->set(ThermalState::serious);
    const auto smoothedEmpty = uniformDepthMap(64, 48, 0.0F);
    const auto sceneFull = uniformDepthMap(64, 48, 2.0F);
    DepthFrame frame =
        depthFrame(1.0, {}, smoothedEmpty,
                   {CameraTrackingState::Kind::limited, CameraTrackingState::LimitedReason::relocalizing});
    // Both maps are now set and disagree, one empty and one full, so the coverage tells which of
    // them was measured.
    frame.sceneDepth = sceneFull;
    h.session->processFrame(frame);
    EXPECT_EQ(metrics().depthCoverage, 0) << "smoothed depth wins over scene depth";
    EXPECT_EQ(metrics().trackingState, "limited_relocalizing");
    EXPECT_EQ(metrics().thermalState, "serious");

    frame.timestamp = 1.1;
    frame.smoothedSceneDepth = nullptr;
    h.session->processFrame(frame);
    EXPECT_EQ(metrics().depthCoverage, 1) << "scene depth when there is no smoothed depth";

    // Moving the clock fires the phase ticks, and 2 of the 15 seconds pass. The frame timestamps
    // play no part in the countdown.
    h.clock.advance(2'000);
    const std::int64_t remaining = metrics().phaseSecondsRemaining;
    EXPECT_EQ(remaining, 13);
    for (int i = 0; i < 5; ++i) {
        // These frames are 1 s apart, from 2.0 to 6.0, which is why the rate read at the end is
        // 1.0; the position does not change, so movement is 0.
        h.session->processFrame(depthFrame(2.0 + i, {}, sceneFull));
    }
    EXPECT_EQ(metrics().phaseSecondsRemaining, remaining) << "only the phase clock writes it";

    const auto read = h.session->property("metrics").value<VisibleDepthMetricsValue>();
    EXPECT_EQ(read.metrics(), metrics());
    EXPECT_EQ(read.depthCoverage(), 1.0);
    EXPECT_EQ(read.trackingState(), "normal");
    EXPECT_EQ(read.thermalState(), "serious");
    EXPECT_EQ(read.phaseSecondsRemaining(), 13);
    EXPECT_EQ(read.movementMetersPerSecond(), 0);
    EXPECT_EQ(read.fps(), 1.0);
}

// The previous frame's time and position must be forgotten when the phase changes, or the first
// wall-scan frame would be measured against the end of calibration.
TEST_F(ProcessFrameTest, FirstFrameOfWallScanStartsAfresh) {
    h.runUntil(14.999);
    // No frame is sent at the changeover, so the one handed over below is the first that the wall
    // scan sees.
    h.runUntil(15.0, false);
    ASSERT_EQ(h.session->state(), State::wallScan);
    // Calibration's last frame had a time near 515 s and lay many metres away. Measured against
    // it, this frame would show a rate close to zero and some movement, not 60 and 0.
    h.session->processFrame(depthFrame(9'000.0, {40, 40, 40}, h.halfValidMap));
    EXPECT_NEAR(metrics().fps, 60, 1e-6);
    EXPECT_EQ(metrics().movementMetersPerSecond, 0);
    EXPECT_EQ(metrics().phaseSecondsRemaining, 30);
}

// Frames count only during calibration and the wall scan. In every other state they must leave the
// metrics alone, whether handed straight to the session or sent through the frame source.
TEST(VisibleDepthValidationSessionTest, FramesOutsideThePhasesChangeNothing) {
    Harness h;
    h.camera->setStatus(Status::undecided);
    const auto expectFrameIgnored = [&h](const char* when) {
        QSignalSpy metrics(h.session.get(), &VisibleDepthValidationSession::metricsChanged);
        h.session->processFrame(depthFrame(77.0, {1, 2, 3}, h.halfValidMap));
        h.frames->deliver(depthFrame(78.0, {1, 2, 3}, h.halfValidMap));
        drainEvents();
        EXPECT_EQ(metrics.count(), 0) << when;
    };
    expectFrameIgnored("idle");
    h.start();
    expectFrameIgnored("requestingPermission");
    h.session->cancel();
    expectFrameIgnored("cancelled");
    EXPECT_EQ(h.session->diagnostic()->phases()[0].frameCount, 0);

    h.camera->setStatus(Status::authorized);
    h.start();
    h.runUntil(15.0, false);
    expectFrameIgnored("failed");
    h.start();
    h.runUntil(45.0);
    const auto completed = h.session->diagnostic();
    expectFrameIgnored("completed");
    // Changing the consent makes the session build the diagnostic again from what it holds for the
    // run, so a stray frame that had been added after completion would show up in these phases.
    h.session->setExportConsent(false);
    EXPECT_EQ(h.session->diagnostic()->phases(), completed->phases());
}

// Frames, errors and the permission answer come from other threads; the session must only ever
// be touched on its own thread, and a job posted for a session that is gone must do nothing.
TEST(VisibleDepthSessionThreadsTest, CallbacksRunOnTheSessionThreadInOrder) {
    // Checks that frames delivered on another thread are handled later on the session's own
    // thread, one by one and in the order they were sent.
    Harness h;
    h.start();
    const QThread* mainThread = QThread::currentThread();
    std::vector<double> fpsSeen;
    QObject::connect(h.session.get(), &VisibleDepthValidationSession::metricsChanged, h.session.get(), [&] {
        EXPECT_EQ(QThread::currentThread(), mainThread);
        fpsSeen.push_back(h.session->metrics().fps);
    });
    std::vector<DepthFrame> burst;
    // The gap before frame i is 0.01 x i seconds, so the rates should read 100, 50, 33.3 and so on
    // after the first frame's 60. No two are alike, so a lost, doubled or swapped frame breaks the
    // sequence.
    for (int i = 0; i < 50; ++i) {
        // Frame i comes i hundredths of a second after frame i - 1: the fps sequence shows the order.
        burst.push_back(depthFrame(0.01 * i * (i + 1) / 2.0, {}, h.halfValidMap));
    }
    h.frames->deliverFromAnotherThread(burst);
    EXPECT_TRUE(fpsSeen.empty()) << "nothing runs before the main thread takes the jobs";
    drainEvents();
    ASSERT_EQ(fpsSeen.size(), 50u);
    EXPECT_NEAR(fpsSeen[0], 60, 1e-9);
    for (std::size_t i = 1; i < fpsSeen.size(); ++i) {
        EXPECT_NEAR(fpsSeen[i], 100.0 / static_cast<double>(i), 1e-6) << i;
    }
}

// Jobs queued for a session must find out that it is gone before they touch it. The harness's own
// session stays in calibration on the same clock, to show that another session's end does not
// disturb it.
TEST(VisibleDepthSessionThreadsTest, JobsForADestroyedSessionDoNothing) {
    Harness h;
    h.camera->setStatus(Status::undecided);
    h.start();
    h.session->cancel();
    h.camera->setStatus(Status::authorized);
    h.start();
    ASSERT_EQ(h.session->state(), State::calibration);
    // A second session whose jobs are still queued when it goes away.
    auto camera = std::make_shared<FakeCameraAccess>(Status::undecided);
    auto frames = std::make_shared<FakeDepthFrameSource>();
    {
        // Built on its own camera and frame source but on the shared clock. It is destroyed at the
        // end of this block while its frames, error and interruption are still queued, as nothing
        // drains the event loop in between.
        VisibleDepthValidationSession doomed(h.services(camera, frames));
        doomed.start("x", "y", "z");
        ASSERT_TRUE(camera->hasPendingRequest());
        frames->deliverFromAnotherThread(
            {depthFrame(1.0, {}, h.halfValidMap), depthFrame(1.1, {}, h.halfValidMap)});
        frames->reportErrorFromAnotherThread("late");
        frames->interruptFromAnotherThread();
    }
    EXPECT_FALSE(frames->hasHandlers()) << "the destroyed session removed its handlers";
    EXPECT_FALSE(frames->running());
    // The platform still holds the prompt's completion and answers after the session is gone.
    camera->answerFromAnotherThread(true);
    drainEvents(); // the queued jobs find no session
    // With the handlers removed there is nobody to hand this frame to, and delivering it must
    // still be harmless.
    frames->deliver(depthFrame(2.0));
    drainEvents();
    EXPECT_EQ(h.clock.pendingTimers(), 1u) << "only the surviving session's clock";
    EXPECT_EQ(h.session->state(), State::calibration);
}

// Frames are delivered by one thread while the main thread drains and ticks at the same time, and
// all of them must be counted exactly once. The producer calls the frame source directly, since
// the harness's own deliverFrame() also changes the frame index and drains events, which belong to
// the main thread.
TEST(VisibleDepthSessionThreadsTest, FramesFromARunningProducerWhileTheMainThreadWorks) {
    Harness h;
    h.start();
    // Read by the main thread while the producer writes it, so it has to be atomic.
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (int i = 0; i < 2'000; ++i) {
            h.frames->deliver(depthFrame(static_cast<double>(i) / 60.0,
                                         {0.001F * static_cast<float>(i), 0, 0}, h.halfValidMap));
        }
        done = true;
    });
    // The phase clock ticks meanwhile, but never past the calibration phase however slowly the
    // producer runs (a loaded machine gives the main thread thousands of turns).
    std::uint64_t elapsedMs = 0;
    while (!done) {
        drainEvents();
        // Stops at 10 s of virtual time, well inside the 15 s phase, so the frames all fall into
        // calibration.
        if (elapsedMs < 10'000) {
            h.clock.advance(1);
            ++elapsedMs;
        }
    }
    // The loop can end with frames still queued, since done says only that they were sent. After
    // the join nothing more is added, so the number of turns below is enough: the whole batches
    // plus one for the remainder.
    producer.join();
    // The mailbox runs a bounded batch per turn: one turn for each batch still queued.
    for (int turn = 0; turn <= 2'000 / MainThreadMailbox::maximumBatch; ++turn) {
        drainEvents();
    }
    h.session->cancel();
    EXPECT_EQ(h.session->diagnostic()->phases()[0].frameCount, 2'000);
    EXPECT_EQ(h.session->diagnostic()->phases()[0].averageDepthCoverage, 0.5);
}

} // namespace
} // namespace skelda
