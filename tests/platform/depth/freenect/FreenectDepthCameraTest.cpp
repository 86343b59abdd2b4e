// The Kinect backend end to end with no Kinect: recordings this test writes, played by libfreenect's
// own replay library fakenect in the camera's real event loop, frames in real time from the
// camera's thread, validation runs in virtual time (uptime and phase clock); a device number
// that names no Kinect; folders fakenect would stop the process over.

#include "platform/depth/freenect/FreenectDepthCamera.h"

#include "platform/depth/DepthCameraServices.h"
#include "platform/depth/VisibleDepthFrameMeasurements.h"
#include "platform/depth/VisibleDepthValidationSession.h"
#include "tests/platform/depth/freenect/FakenectRecordingWriter.h"
#include "tests/support/DepthCameraRun.h"
#include "tests/support/FakeDepthDevice.h"
#include "tests/support/ManualClock.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace skelda {
namespace {

using namespace skelda::testing;
using namespace std::chrono_literals;
using State = VisibleDepthRunState;
namespace fs = std::filesystem;

const QString noCameraText =
    "No depth camera found. Connect a depth camera (such as an Orbbec Astra, an ASUS "
    "Xtion or a Kinect for Xbox 360) and retry.";
const QString stoppedText = "The depth camera's frame stream stopped before this phase completed. Keep the "
                            "camera connected and the window open, then retry.";

// A recording folder inside a scratch folder of its own.
class Recording {
public:
    explicit Recording(double seconds,
                       FakenectRecordingWriter::Kind kind = FakenectRecordingWriter::Kind::depth)
        : folder_(fs::path(scratch_.path().toStdString()) / "desk") {
        written_ = FakenectRecordingWriter::write(folder_, seconds, 30, kind);
    }
    bool written() const { return written_; }
    std::string path() const { return folder_.string(); }

private:
    QTemporaryDir scratch_;
    fs::path folder_;
    bool written_ = false;
};

std::uint16_t millimetresAt(const DepthPixelBuffer& map, std::size_t row, std::size_t column) {
    std::uint16_t value = 0;
    std::memcpy(&value,
                static_cast<const unsigned char*>(map.baseAddress()) + row * map.bytesPerRow() + column * 2,
                sizeof value);
    return value;
}

TEST(FreenectDepthCameraTest, ARecordingStreamsMillimetresFromTheCamerasOwnThread) {
    const Recording recording(3);
    ASSERT_TRUE(recording.written());
    FreenectDepthCamera camera(recording.path());
    ASSERT_EQ(camera.locate(), (DepthCameraDescription{recording.path(), "desk (fakenect recording)"}));
    EXPECT_FALSE(camera.needsDevicePermission());
    EXPECT_EQ(camera.hasDepthSensor(), (Expected<bool, DepthCameraOpenError>(true)));

    FrameRecorder recorder;
    ASSERT_TRUE(camera
                    .startDepthStream(
                        {.frame = [&](DepthFrame frame) { recorder.add(std::move(frame)); }, .failure = {}})
                    .has_value());
    ASSERT_TRUE(recorder.waitFor(12));
    camera.stop();
    const std::size_t atStop = recorder.frames().size();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(recorder.frames().size(), atStop) << "no frame after stop";

    const auto frames = recorder.frames();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_NE(recorder.threads()[i], std::this_thread::get_id());
        ASSERT_TRUE(frames[i].sceneDepth);
        const DepthPixelBuffer& map = *frames[i].sceneDepth;
        EXPECT_EQ(map.pixelFormat(), DepthPixelFormat::uint16Millimetres);
        EXPECT_EQ(map.width(), 640u);
        EXPECT_EQ(map.height(), 480u);
        EXPECT_EQ(map.bytesPerRow(), 1280u);
        EXPECT_EQ(measureDepthCoverage(&map), 0.75) << "no value in one sampled column of four";
        EXPECT_EQ(millimetresAt(map, 0, 0), 0) << "libfreenect's no-value is no depth";
        // The recording's wall (11-bit disparity 750) is about a metre away.
        EXPECT_GT(millimetresAt(map, 100, 1), 950);
        EXPECT_LT(millimetresAt(map, 100, 1), 1150);
        EXPECT_EQ(trackingStateLabel(frames[i].trackingState), "unavailable");
        EXPECT_EQ(frames[i].cameraTranslation, (std::array<float, 3>{0, 0, 0}));
        if (i > 0) {
            EXPECT_GT(frames[i].timestamp, frames[i - 1].timestamp);
        }
    }
    // Paced by the recording's own times, not played as fast as it reads.
    const double seconds = frames.back().timestamp - frames.front().timestamp;
    EXPECT_GE(seconds, static_cast<double>(frames.size() - 1) / 31.0);

    // It plays again after a stop, on a thread of its own that has ended when stop returns.
    const std::size_t threadsBefore = threadCount();
    FrameRecorder again;
    ASSERT_TRUE(camera
                    .startDepthStream(
                        {.frame = [&](DepthFrame frame) { again.add(std::move(frame)); }, .failure = {}})
                    .has_value());
    EXPECT_TRUE(again.waitFor(3));
    camera.stop();
    EXPECT_EQ(threadCount(), threadsBefore);
}

// Whatever the folder holds, fakenect is never handed one it would end the process over (a listed
// file it cannot open) or read past (a depth file too short).
TEST(FreenectDepthCameraTest, FoldersThatFakenectCannotPlayAreNoCamera) {
    struct Row {
        const char* name;
        void (*spoil)(const fs::path& folder);
    };
    for (const Row& row : {
             Row{"a listed file is missing",
                 [](const fs::path& folder) {
                     std::ofstream(folder / "INDEX.txt", std::ios::app) << "d-9999.000000-1.pgm\n";
                 }},
             Row{"a depth file is short",
                 [](const fs::path& folder) {
                     std::ofstream(folder / "INDEX.txt", std::ios::app) << "d-9999.000000-1.pgm\n";
                     std::ofstream(folder / "d-9999.000000-1.pgm") << "P5 640 480 65535\n"
                                                                   << std::string(1000, '\0');
                 }},
         }) {
        const Recording recording(1);
        ASSERT_TRUE(recording.written());
        row.spoil(recording.path());
        FreenectDepthCamera camera(recording.path());
        EXPECT_EQ(camera.locate(), std::nullopt) << row.name;
        const auto depth = camera.hasDepthSensor();
        ASSERT_FALSE(depth) << row.name;
        EXPECT_EQ(depth.error().failure, DepthCameraOpenFailure::absent) << row.name;
        const auto started = camera.startDepthStream({});
        ASSERT_FALSE(started) << row.name;
        EXPECT_TRUE(started.error().starts_with("the depth camera could not be opened (the recording's "))
            << started.error();
    }
}

TEST(FreenectDepthCameraTest, ADeviceNumberThatNamesNoKinectIsAbsent) {
    FreenectDepthCamera camera("7");
    EXPECT_EQ(camera.locate(), std::nullopt);
    EXPECT_TRUE(camera.needsDevicePermission()) << "a Kinect is a USB device this user may not claim";
    const auto opened = camera.open();
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().failure, DepthCameraOpenFailure::absent);
}

// A camera that counts the frames it hands on, so a test can wait for a recording to end.
class CountingCamera final : public DepthCameraDevice {
public:
    explicit CountingCamera(std::shared_ptr<DepthCameraDevice> camera) : camera_(std::move(camera)) {}

    std::optional<DepthCameraDescription> locate() const override { return camera_->locate(); }
    bool needsDevicePermission() const override { return camera_->needsDevicePermission(); }
    Expected<bool, DepthCameraOpenError> hasDepthSensor() override { return camera_->hasDepthSensor(); }
    Expected<void, DepthCameraOpenError> open() override { return camera_->open(); }
    Expected<void, std::string> startDepthStream(DepthCameraStreamHandlers handlers) override {
        return camera_->startDepthStream({.frame =
                                              [this, frame = std::move(handlers.frame)](DepthFrame f) {
                                                  ++frames;
                                                  frame(std::move(f));
                                              },
                                          .failure = std::move(handlers.failure)});
    }
    void stop() override { camera_->stop(); }

    std::atomic<int> frames{0};

private:
    std::shared_ptr<DepthCameraDevice> camera_;
};

TEST(FreenectValidationRunTest, ARecordingCompletesBothPhasesAsDirectDepthWithoutPose) {
    const Recording recording(20); // longer than the run's real time, however slowly it steps
    ASSERT_TRUE(recording.written());
    CameraRun run(std::make_shared<FreenectDepthCamera>(recording.path()));
    EXPECT_EQ(run.session->depthDeviceName(), "desk (fakenect recording)");
    run.start();
    ASSERT_EQ(run.session->state(), State::calibration) << run.session->statusMessage().toStdString();
    run.stepUntilEnded();
    ASSERT_EQ(run.session->state(), State::completed) << run.session->statusMessage().toStdString();

    const VisibleDepthDiagnostic& diagnostic = *run.session->diagnostic();
    EXPECT_EQ(diagnostic.cameraPermission(), "granted");
    EXPECT_EQ(diagnostic.capabilities(), (VisibleDepthCapabilityFlags{false, true, false, false, false}))
        << "depth alone: no smoothed map, no mesh, no pose";
    ASSERT_EQ(diagnostic.phases().size(), 2u);
    for (const VisibleDepthPhaseSummary& phase : diagnostic.phases()) {
        EXPECT_GE(phase.frameCount, 15);
        EXPECT_NEAR(phase.averageDepthCoverage, 0.75, 1e-9);
        EXPECT_LE(phase.averageFPS, 31.0) << "paced by the recording";
        EXPECT_EQ(phase.averageMovementMetersPerSecond, 0.0);
        EXPECT_EQ(phase.finalTrackingState, "unavailable");
    }
    EXPECT_EQ(wireValue(diagnostic.evidenceLabel()), "direct_depth");
}

// Played to its last line and no further (past it fakenect prints and gives up): the frames stop,
// and the run says so at the phase end.
TEST(FreenectValidationRunTest, ARecordingThatEndsEarlyFailsAtThePhaseEnd) {
    const Recording recording(1); // 30 frames
    ASSERT_TRUE(recording.written());
    auto camera = std::make_shared<CountingCamera>(std::make_shared<FreenectDepthCamera>(recording.path()));
    CameraRun run(camera);
    run.start();
    ASSERT_EQ(run.session->state(), State::calibration);
    // The whole recording plays within the calibration's first second, however fast it plays.
    run.step();
    for (int last = -1; camera->frames != last;) {
        last = camera->frames;
        const auto until = std::chrono::steady_clock::now() + 500ms;
        while (std::chrono::steady_clock::now() < until) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(2);
        }
    }
    EXPECT_EQ(camera->frames, 30);
    run.stepUntilEnded();
    EXPECT_EQ(run.session->state(), State::failed);
    EXPECT_EQ(run.session->statusMessage(), stoppedText);
    EXPECT_GE(run.session->diagnostic()->phases()[0].frameCount, 15);
}

TEST(FreenectValidationRunTest, AColourOnlyRecordingAndAMissingKinectFailAtTheStart) {
    const Recording colour(1, FakenectRecordingWriter::Kind::colour);
    ASSERT_TRUE(colour.written());
    for (const std::string& device : {colour.path(), std::string("7")}) {
        CameraRun run(std::make_shared<FreenectDepthCamera>(device));
        EXPECT_EQ(run.session->depthDeviceName(), "") << device;
        run.start();
        ASSERT_EQ(run.session->state(), State::failed) << device;
        EXPECT_EQ(run.session->statusMessage(), noCameraText) << device;
        EXPECT_EQ(run.session->diagnostic()->cameraPermission(), "not_requested") << device;
        EXPECT_FALSE(run.session->diagnostic()->capabilities().sceneDepth) << device;
    }
}

} // namespace
} // namespace skelda
