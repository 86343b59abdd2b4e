#pragma once

// Fakes of the depth device services for the validation run: a configurable capability source,
// a camera authorization whose request the test answers (on this or another thread), a frame
// source the test feeds, and a settable thermal state. Plus small builders for frames and maps.

#include "platform/depth/CameraAccess.h"
#include "platform/depth/DepthCameraDevice.h"
#include "platform/depth/DepthCapabilityProbe.h"
#include "platform/depth/DepthFrameSource.h"
#include "platform/depth/DepthPixelBuffer.h"
#include "platform/depth/ThermalStateSource.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace skelda::testing {

class FakeCapabilitySource final : public DepthCapabilitySource {
public:
    FakeCapabilitySource(bool worldTracking, bool sceneDepth, bool smoothedSceneDepth, bool mesh)
        : worldTracking_(worldTracking), sceneDepth_(sceneDepth), smoothedSceneDepth_(smoothedSceneDepth),
          mesh_(mesh) {}
    // A LiDAR device: world tracking, both depth semantics and mesh reconstruction.
    FakeCapabilitySource() : FakeCapabilitySource(true, true, true, true) {}

    bool supportsSceneDepth() const override { return sceneDepth_; }
    bool supportsSmoothedSceneDepth() const override { return smoothedSceneDepth_; }
    bool supportsMeshReconstruction() const override { return mesh_; }
    bool isWorldTrackingSupported() const override { return worldTracking_; }
    // A depth camera without a pose runs on depth alone.
    bool runsOnDepthAlone() const override { return depthAlone_; }
    void setRunsOnDepthAlone(bool depthAlone) { depthAlone_ = depthAlone; }
    // Named, so a screen that shows depth as available also names the device it runs on.
    std::string depthDeviceName() const override { return sceneDepth_ ? "Fake depth device" : ""; }

private:
    bool worldTracking_;
    bool sceneDepth_;
    bool smoothedSceneDepth_;
    bool mesh_;
    bool depthAlone_ = false;
};

class FakeCameraAccess final : public CameraAccessSource {
public:
    explicit FakeCameraAccess(CameraAccess status = CameraAccess::authorized) : status_(status) {}

    void setStatus(CameraAccess status) { status_ = status; }
    CameraAccess access() override { return status_; }

    void requestAccess(std::function<void(bool granted)> completion) override {
        ++requests_;
        pending_ = std::move(completion);
    }

    int requests() const { return requests_; }
    bool hasPendingRequest() const { return static_cast<bool>(pending_); }

    // Answers the open request on a thread of its own, as the platform does.
    void answerFromAnotherThread(bool granted) {
        auto completion = std::exchange(pending_, nullptr);
        std::thread([completion = std::move(completion), granted] { completion(granted); }).join();
    }

private:
    CameraAccess status_;
    int requests_ = 0;
    std::function<void(bool)> pending_;
};

class FakeDepthFrameSource final : public DepthFrameSource {
public:
    void setHandlers(DepthFrameSourceHandlers handlers) override {
        const std::lock_guard lock(mutex_);
        handlers_ = std::move(handlers);
    }
    void run(const DepthRunConfiguration& configuration) override {
        runs_.push_back(configuration);
        running_ = true;
    }
    void pause() override {
        ++pauses_;
        running_ = false;
    }

    const std::vector<DepthRunConfiguration>& runs() const { return runs_; }
    int pauses() const { return pauses_; }
    bool running() const { return running_; }

    // Delivery as the platform does it: on the calling thread, or on a thread of its own. Without
    // handlers nothing is delivered.
    void deliver(DepthFrame frame) {
        if (auto handler = handlers().frame) {
            handler(std::move(frame));
        }
    }
    void deliverFromAnotherThread(std::vector<DepthFrame> frames) {
        std::thread([this, frames = std::move(frames)]() mutable {
            for (auto& frame : frames) {
                deliver(std::move(frame));
            }
        }).join();
    }
    void reportErrorFromAnotherThread(std::string description) {
        std::thread([this, description = std::move(description)] {
            if (auto handler = handlers().error) {
                handler(description);
            }
        }).join();
    }
    void interruptFromAnotherThread() {
        std::thread([this] {
            if (auto handler = handlers().interruption) {
                handler();
            }
        }).join();
    }
    bool hasHandlers() {
        const std::lock_guard lock(mutex_);
        return static_cast<bool>(handlers_.frame);
    }

private:
    DepthFrameSourceHandlers handlers() {
        const std::lock_guard lock(mutex_);
        return handlers_;
    }

    std::mutex mutex_;
    DepthFrameSourceHandlers handlers_;
    std::vector<DepthRunConfiguration> runs_;
    int pauses_ = 0;
    bool running_ = false;
};

class FakeThermalStateSource final : public ThermalStateSource {
public:
    ThermalState thermalState() const override { return state_.load(); }
    void set(ThermalState state) { state_.store(state); }

private:
    std::atomic<ThermalState> state_{ThermalState::nominal};
};

// A depth camera that is present but refuses to open, as a camera does without USB permissions;
// for the faults no test machine can produce with real hardware.
class UnopenableDepthCamera final : public DepthCameraDevice {
public:
    std::optional<DepthCameraDescription> locate() const override {
        return DepthCameraDescription{"1d27/0601@2/5", "PrimeSense PS1080"};
    }
    bool needsDevicePermission() const override { return true; }
    Expected<bool, DepthCameraOpenError> hasDepthSensor() override {
        return Unexpected(DepthCameraOpenError{DepthCameraOpenFailure::unopenable, "Could not open device"});
    }
    Expected<void, DepthCameraOpenError> open() override {
        ++opens;
        return Unexpected(DepthCameraOpenError{DepthCameraOpenFailure::unopenable, "Could not open device"});
    }
    Expected<void, std::string> startDepthStream(DepthCameraStreamHandlers) override {
        return Unexpected(std::string("the depth camera could not be opened (Could not open device)."));
    }
    void stop() override {}

    int opens = 0;
};

// A tightly packed 32-bit float depth map with every pixel at `depthMeters`.
inline std::shared_ptr<MemoryDepthPixelBuffer> uniformDepthMap(std::size_t width, std::size_t height,
                                                               float depthMeters) {
    auto map = std::make_shared<MemoryDepthPixelBuffer>(DepthPixelFormat::float32Metres, width, height);
    map->fillFloat32(depthMeters);
    return map;
}

inline DepthFrame depthFrame(double timestamp, std::array<float, 3> translation = {},
                             std::shared_ptr<const DepthPixelBuffer> smoothedDepth = nullptr,
                             CameraTrackingState tracking = {CameraTrackingState::Kind::normal, {}}) {
    DepthFrame frame;
    frame.timestamp = timestamp;
    frame.cameraTranslation = translation;
    frame.trackingState = tracking;
    frame.smoothedSceneDepth = std::move(smoothedDepth);
    return frame;
}

} // namespace skelda::testing
