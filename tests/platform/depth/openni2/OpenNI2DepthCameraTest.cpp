// The depth camera path on real OpenNI2, with no hardware: the Dummy test device's real stream,
// a recording made from it and played back by OpenNI2's file driver, and URIs that name nothing.
// Runs of the validation session go in virtual time (uptime and phase clock) while the frames come
// from the real stream in real time; faults no machine can make on demand (a camera that refuses
// to open, an unplugged camera) go through the camera's own entry points or a fault-injecting fake.

#include "platform/depth/openni2/OpenNI2DepthCamera.h"

#include "platform/depth/DepthCameraServices.h"
#include "platform/depth/VisibleDepthFrameMeasurements.h"
#include "platform/depth/VisibleDepthValidationSession.h"
#include "platform/depth/openni2/OpenNI2PixelFormat.h"
#include "tests/support/DepthCameraRun.h"
#include "tests/support/FakeDepthDevice.h"
#include "tests/support/ManualClock.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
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

const QString emptyText =
    "Visible depth frames were unavailable or empty. Face a matte surface one to two metres away and retry.";
const QString stoppedText = "The depth camera's frame stream stopped before this phase completed. Keep the "
                            "camera connected and the window open, then retry.";
const QString noCameraText = "No depth camera found. Connect a depth camera (such as an Orbbec Astra, an "
                             "ASUS Xtion or a Kinect for Xbox 360) and retry.";
const QString deniedText =
    "Camera access is unavailable. Install the depth camera's udev rules (its Debian driver package ships "
    "them), reconnect the camera and retry visible depth validation.";
const QString disconnectedText = "Depth camera validation stopped: the depth camera was disconnected. "
                                 "Reconnect it and start a new run.";

TEST(OpenNI2DepthCameraTest, DummyDeviceStreamsDepthInMetresFromItsOwnThread) {
    ASSERT_TRUE(OpenNI2DepthCamera::runtimeAvailable());
    OpenNI2DepthCamera camera(OpenNI2DepthCamera::testDeviceUri);
    ASSERT_EQ(camera.locate(), (DepthCameraDescription{"Dummy", "Dummy (OpenNI2 test device)"}));
    EXPECT_FALSE(camera.needsDevicePermission());

    FrameRecorder recorder;
    std::atomic<int> failures = 0;
    ASSERT_TRUE(camera
                    .startDepthStream({.frame = [&](DepthFrame frame) { recorder.add(std::move(frame)); },
                                       .failure = [&](std::string) { ++failures; }})
                    .has_value());
    ASSERT_TRUE(recorder.waitFor(6));
    camera.stop();
    const std::size_t atStop = recorder.frames().size();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(recorder.frames().size(), atStop) << "no frame after stop";

    const auto frames = recorder.frames();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const DepthFrame& frame = frames[i];
        EXPECT_NE(recorder.threads()[i], std::this_thread::get_id());
        ASSERT_TRUE(frame.sceneDepth);
        EXPECT_FALSE(frame.smoothedSceneDepth);
        EXPECT_EQ(frame.sceneDepth->pixelFormat(), DepthPixelFormat::uint16Millimetres);
        EXPECT_EQ(frame.sceneDepth->width(), 320u);
        EXPECT_EQ(frame.sceneDepth->height(), 240u);
        EXPECT_EQ(frame.sceneDepth->bytesPerRow(), 640u);
        EXPECT_GT(measureDepthCoverage(frame.sceneDepth.get()), 0.0);
        EXPECT_EQ(trackingStateLabel(frame.trackingState), "unavailable");
        EXPECT_EQ(frame.cameraTranslation, (std::array<float, 3>{0, 0, 0}));
        if (i > 0) {
            // Stream timestamps, microseconds as seconds: 30 fps.
            EXPECT_NEAR(frame.timestamp - frames[i - 1].timestamp, 1.0 / 30.0, 0.002);
        }
    }
    // The maps outlive the stream: reading one after stop still sees the frame's pixels.
    EXPECT_GT(measureDepthCoverage(frames.front().sceneDepth.get()), 0.0);
    EXPECT_EQ(failures, 0);

    // A camera runs again after a stop, with one frame thread of the driver's: the stop before has
    // waited for the last one to end, and this stop waits for this one.
    const std::size_t threadsBefore = threadCount();
    FrameRecorder again;
    ASSERT_TRUE(
        camera.startDepthStream({.frame = [&](DepthFrame f) { again.add(std::move(f)); }, .failure = {}})
            .has_value());
    EXPECT_TRUE(again.waitFor(6));
    const auto frames2 = again.frames();
    for (std::size_t i = 1; i < frames2.size(); ++i) {
        EXPECT_GT(frames2[i].timestamp, frames2[i - 1].timestamp) << "one thread, one clock";
    }
    camera.stop();
    EXPECT_EQ(threadCount(), threadsBefore) << "the driver's frame thread has ended when stop returns";
}

// OpenNI2's pixel formats as the measurement reads them: distances in their own unit, shift
// values as disparities and anything else as other, neither of which is depth.
TEST(OpenNI2PixelFormatTest, DistancesKeepTheirUnitAndShiftValuesReadAsNoDepth) {
    struct Row {
        openni::PixelFormat format;
        DepthPixelFormat depthFormat;
        bool distance;
    };
    for (const Row row : {
             Row{openni::PIXEL_FORMAT_DEPTH_1_MM, DepthPixelFormat::uint16Millimetres, true},
             Row{openni::PIXEL_FORMAT_DEPTH_100_UM, DepthPixelFormat::uint16HundredMicrometres, true},
             Row{openni::PIXEL_FORMAT_SHIFT_9_2, DepthPixelFormat::uint16Disparity, false},
             Row{openni::PIXEL_FORMAT_SHIFT_9_3, DepthPixelFormat::uint16Disparity, false},
             Row{openni::PIXEL_FORMAT_GRAY16, DepthPixelFormat::other, false},
         }) {
        EXPECT_EQ(depthPixelFormatOf(row.format), row.depthFormat) << row.format;
        EXPECT_EQ(isDistanceFormat(row.format), row.distance) << row.format;
        // A map of 16-bit values of 1000 in that format holds depth only where they are distances.
        MemoryDepthPixelBuffer map(depthPixelFormatOf(row.format), 16, 16, 32);
        const std::vector<std::uint16_t> pixels(16 * 16, 1000);
        map.writeBytes(0, pixels.data(), pixels.size() * sizeof(std::uint16_t));
        EXPECT_EQ(measureDepthCoverage(&map), row.distance ? 1.0 : 0.0) << row.format;
    }
}

TEST(OpenNI2DepthCameraTest, ChoicesThatNameNothingAreAbsent) {
    const QTemporaryDir scratch;
    for (const std::string& choice :
         {std::string("usb:0000/0000@99/99"), (scratch.path() + "/missing.oni").toStdString()}) {
        OpenNI2DepthCamera camera(choice);
        EXPECT_FALSE(camera.locate()) << choice;
        const auto opened = camera.open();
        ASSERT_FALSE(opened) << choice;
        EXPECT_EQ(opened.error().failure, DepthCameraOpenFailure::absent) << choice;
        const DepthCameraCapabilitySource capabilities(std::make_shared<OpenNI2DepthCamera>(choice));
        EXPECT_FALSE(capabilities.supportsSceneDepth());
        EXPECT_EQ(capabilities.depthDeviceName(), "");
    }
    EXPECT_TRUE(OpenNI2DepthCamera("usb:0000/0000@99/99").needsDevicePermission());
    EXPECT_FALSE(OpenNI2DepthCamera(scratch.path().toStdString() + "/x.ONI").needsDevicePermission());
}

TEST(DepthCameraCapabilitySourceTest, ADepthCameraOffersDepthAloneAndNeverPose) {
    const DepthCameraCapabilitySource capabilities(std::make_shared<OpenNI2DepthCamera>("Dummy"));
    const CapabilityReport report = DepthCapabilityProbe::probe(capabilities);
    EXPECT_EQ(report.sceneDepth, CapabilityAvailability::available);
    EXPECT_EQ(report.smoothedSceneDepth, CapabilityAvailability::unavailable);
    EXPECT_EQ(report.sceneMesh, CapabilityAvailability::unavailable);
    EXPECT_EQ(report.worldPose, CapabilityAvailability::unavailable);
    EXPECT_EQ(report.rawPhotonHistograms, CapabilityAvailability::unavailable);
    EXPECT_TRUE(capabilities.runsOnDepthAlone());
    EXPECT_EQ(capabilities.depthDeviceName(), "Dummy (OpenNI2 test device)");
    EXPECT_EQ(report.visibleDepthDiagnosticFlags(),
              (VisibleDepthCapabilityFlags{false, true, false, false, false}));
}

TEST(DepthCameraAccessTest, FollowsWhetherTheCameraOpens) {
    auto refusing = std::make_shared<UnopenableDepthCamera>();
    DepthCameraAccess camera(refusing);
    EXPECT_EQ(camera.access(), CameraAccess::denied);
    EXPECT_EQ(refusing->opens, 1);

    // The test device needs no device permission; it is authorized without a prompt.
    DepthCameraAccess dummy(std::make_shared<OpenNI2DepthCamera>("Dummy"));
    EXPECT_EQ(dummy.access(), CameraAccess::authorized);
    std::promise<bool> answer;
    dummy.requestAccess([&](bool granted) { answer.set_value(granted); });
    EXPECT_TRUE(answer.get_future().get());
}

TEST(OpenNI2ValidationRunTest, DummyDeviceCompletesBothPhases) {
    CameraRun run(std::make_shared<OpenNI2DepthCamera>("Dummy"));
    EXPECT_EQ(run.session->depthDeviceName(), "Dummy (OpenNI2 test device)");
    run.start();
    ASSERT_EQ(run.session->state(), State::calibration) << run.session->statusMessage().toStdString();
    run.stepUntilEnded();
    ASSERT_EQ(run.session->state(), State::completed) << run.session->statusMessage().toStdString();

    const VisibleDepthDiagnostic& diagnostic = *run.session->diagnostic();
    EXPECT_EQ(diagnostic.cameraPermission(), "granted");
    EXPECT_EQ(diagnostic.capabilities(), (VisibleDepthCapabilityFlags{false, true, false, false, false}));
    ASSERT_EQ(diagnostic.phases().size(), 2u);
    for (const VisibleDepthPhaseSummary& phase : diagnostic.phases()) {
        EXPECT_GE(phase.frameCount, 15);
        EXPECT_GT(phase.averageDepthCoverage, 0.0);
        EXPECT_NEAR(phase.averageFPS, 30.0, 1.0) << "the stream's own clock";
        EXPECT_EQ(phase.averageMovementMetersPerSecond, 0.0) << "no pose, no movement";
        EXPECT_EQ(phase.finalTrackingState, "unavailable");
        EXPECT_EQ(phase.peakThermalState, "nominal");
    }
    EXPECT_EQ(wireValue(diagnostic.evidenceLabel()), "direct_depth");
}

TEST(OpenNI2ValidationRunTest, AStreamThatStopsFailsAtThePhaseEnd) {
    CameraRun run(std::make_shared<OpenNI2DepthCamera>("Dummy"));
    run.start();
    for (int i = 0; i < 20; ++i) {
        run.step();
    }
    ASSERT_GE(run.session->metrics().fps, 25.0);
    // The driver stops delivering; the session is not told.
    run.device->stop();
    for (int i = 0; i < 30; ++i) {
        run.step();
    }
    EXPECT_EQ(run.session->state(), State::calibration) << "judged only at the phase end";
    run.stepUntilEnded();
    EXPECT_EQ(run.session->state(), State::failed);
    EXPECT_EQ(run.session->statusMessage(), stoppedText);
    EXPECT_GE(run.session->diagnostic()->phases()[0].frameCount, 15);
}

TEST(OpenNI2ValidationRunTest, AnUnpluggedCameraEndsTheRunAsAPlatformFailure) {
    auto camera = std::make_shared<OpenNI2DepthCamera>("Dummy");
    CameraRun run(camera);
    run.start();
    for (int i = 0; i < 10; ++i) {
        run.step();
    }
    // OpenNI2 reports an unplugged device on its own thread.
    std::thread([&] { camera->deviceDisconnected("Dummy"); }).join();
    for (int i = 0; i < 3 && run.session->isInProgress(); ++i) {
        run.step();
    }
    EXPECT_EQ(run.session->state(), State::failed);
    EXPECT_EQ(run.session->statusMessage(), disconnectedText);
    EXPECT_EQ(run.session->diagnostic()->failureReason(), run.session->statusMessage().toStdString());
}

TEST(OpenNI2ValidationRunTest, NoCameraAndARefusingCameraFailBeforeAnyFrame) {
    CameraRun absent(std::make_shared<OpenNI2DepthCamera>("usb:0000/0000@99/99"));
    EXPECT_EQ(absent.session->depthDeviceName(), "");
    absent.start();
    EXPECT_EQ(absent.session->state(), State::failed);
    EXPECT_EQ(absent.session->statusMessage(), noCameraText);
    EXPECT_EQ(absent.session->diagnostic()->cameraPermission(), "not_requested");
    EXPECT_FALSE(absent.session->diagnostic()->capabilities().sceneDepth);

    CameraRun refusing(std::make_shared<UnopenableDepthCamera>());
    refusing.start();
    EXPECT_EQ(refusing.session->state(), State::failed);
    EXPECT_EQ(refusing.session->statusMessage(), deniedText);
    EXPECT_EQ(refusing.session->diagnostic()->cameraPermission(), "denied");
    EXPECT_EQ(refusing.session->diagnostic()->phases()[0].frameCount, 0);
}

// Debian 12's OniFile player drops every frame of a recording whose stream has no cropping
// property, and the Dummy stream has none (its recordings carry no "Cropping" record), so a Dummy
// recording opens and plays but delivers nothing. The run must say so honestly.
TEST(OpenNI2ValidationRunTest, ADummyRecordingPlaysBackAsAnEmptyStream) {
    const QTemporaryDir scratch;
    const QString file = scratch.filePath(QStringLiteral("dummy.oni"));
    ASSERT_EQ(QProcess::execute(QStringLiteral(SKELDA_MAKE_DEPTH_RECORDING), {file, QStringLiteral("1000")}),
              0);

    auto camera = std::make_shared<OpenNI2DepthCamera>(file.toStdString());
    ASSERT_EQ(camera->locate(),
              (DepthCameraDescription{file.toStdString(), "dummy.oni (OpenNI2 recording)"}));
    CameraRun run(camera);
    run.start();
    ASSERT_EQ(run.session->state(), State::calibration) << run.session->statusMessage().toStdString();
    EXPECT_EQ(run.session->diagnostic(), std::nullopt);
    run.stepUntilEnded();
    EXPECT_EQ(run.session->state(), State::failed);
    EXPECT_EQ(run.session->statusMessage(), emptyText);
    EXPECT_EQ(run.session->diagnostic()->phases()[0].frameCount, 0);
    EXPECT_EQ(run.session->diagnostic()->cameraPermission(), "granted");
}

// A device without a depth sensor (here a recording of a colour stream alone) offers no depth:
// the probe says so, the panel names no depth camera, and a run fails at its start as with no
// camera at all, before any access is asked for.
TEST(OpenNI2ValidationRunTest, AColourOnlyRecordingHasNoDepthAndFailsAtTheStart) {
    // Both recordings first: a process that forks once OpenNI2's threads run is no longer
    // ThreadSanitizer's to watch.
    const QTemporaryDir scratch;
    const QString file = scratch.filePath(QStringLiteral("colour.oni"));
    const QString depthFile = scratch.filePath(QStringLiteral("depth.oni"));
    ASSERT_EQ(QProcess::execute(QStringLiteral(SKELDA_MAKE_DEPTH_RECORDING),
                                {file, QStringLiteral("300"), QStringLiteral("color")}),
              0);
    ASSERT_EQ(
        QProcess::execute(QStringLiteral(SKELDA_MAKE_DEPTH_RECORDING), {depthFile, QStringLiteral("300")}),
        0);

    auto camera = std::make_shared<OpenNI2DepthCamera>(file.toStdString());
    ASSERT_TRUE(camera->locate());
    EXPECT_EQ(camera->hasDepthSensor(), (Expected<bool, DepthCameraOpenError>(false)));
    const DepthCameraCapabilitySource capabilities(camera);
    EXPECT_EQ(DepthCapabilityProbe::probe(capabilities).sceneDepth, CapabilityAvailability::unavailable);
    EXPECT_EQ(capabilities.depthDeviceName(), "");

    CameraRun run(camera);
    EXPECT_EQ(run.session->depthDeviceName(), "");
    run.start();
    ASSERT_EQ(run.session->state(), State::failed);
    EXPECT_EQ(run.session->statusMessage(), noCameraText);
    EXPECT_EQ(run.session->diagnostic()->cameraPermission(), "not_requested");
    EXPECT_FALSE(run.session->diagnostic()->capabilities().sceneDepth);

    // A recording of the depth stream is a depth device.
    OpenNI2DepthCamera depthRecording(depthFile.toStdString());
    EXPECT_EQ(depthRecording.hasDepthSensor(), (Expected<bool, DepthCameraOpenError>(true)));
}

} // namespace
} // namespace skelda
