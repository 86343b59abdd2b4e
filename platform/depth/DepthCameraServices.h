#pragma once

// The validation run's services over one depth camera, whichever backend reaches it: what the
// camera offers, whether this user may open it, and its depth frames.

#include "platform/depth/CameraAccess.h"
#include "platform/depth/DepthCameraDevice.h"
#include "platform/depth/DepthCapabilityProbe.h"
#include "platform/depth/DepthFrameSource.h"

#include <memory>
#include <mutex>
#include <string>

namespace skelda {

// A depth camera offers per-frame depth when it is present with a depth sensor, and nothing else
// the probe asks for: each frame comes as the sensor measured it (no temporally smoothed map), no
// mesh is reconstructed, and these cameras report no pose. A camera this user may not open
// counts as offering depth, so that a run goes on to the access check, which says why it cannot.
class DepthCameraCapabilitySource final : public DepthCapabilitySource {
public:
    explicit DepthCameraCapabilitySource(std::shared_ptr<DepthCameraDevice> camera)
        : camera_(std::move(camera)) {}

    bool supportsSceneDepth() const override;
    bool supportsSmoothedSceneDepth() const override { return false; }
    bool supportsMeshReconstruction() const override { return false; }
    bool isWorldTrackingSupported() const override { return false; }
    bool runsOnDepthAlone() const override { return true; }
    std::string depthDeviceName() const override;

private:
    std::shared_ptr<DepthCameraDevice> camera_;
};

// No prompt exists: a camera this user can open is authorized, one that is there but refuses to
// open (USB permissions) is denied. The test device and recordings need no device permission.
class DepthCameraAccess final : public CameraAccessSource {
public:
    explicit DepthCameraAccess(std::shared_ptr<DepthCameraDevice> camera) : camera_(std::move(camera)) {}

    CameraAccess access() override;
    // Answers what the status says, from a pool thread.
    void requestAccess(std::function<void(bool granted)> completion) override;

private:
    std::shared_ptr<DepthCameraDevice> camera_;
};

// The camera's depth stream as the run's frame source. Frames, and the end of the stream when the
// camera goes away, come from the camera driver's thread; a stream that cannot start reports an
// error at once. Pausing stops the stream.
class DepthCameraFrameSource final : public DepthFrameSource {
public:
    explicit DepthCameraFrameSource(std::shared_ptr<DepthCameraDevice> camera) : camera_(std::move(camera)) {}
    ~DepthCameraFrameSource() override;

    void setHandlers(DepthFrameSourceHandlers handlers) override;
    void run(const DepthRunConfiguration& configuration) override;
    void pause() override;

private:
    DepthFrameSourceHandlers handlers();

    std::shared_ptr<DepthCameraDevice> camera_;
    // The handlers the camera's thread reads; shared so a frame in flight never outlives them.
    std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
    std::shared_ptr<DepthFrameSourceHandlers> handlers_ = std::make_shared<DepthFrameSourceHandlers>();
};

struct DepthServices {
    std::shared_ptr<DepthCameraDevice> device;
    std::shared_ptr<const DepthCapabilitySource> capabilities;
    std::shared_ptr<CameraAccessSource> access;
    std::shared_ptr<DepthFrameSource> frames;
};

// The three services over one camera (DepthServicesFactory picks the camera).
DepthServices makeDepthCameraServices(std::shared_ptr<DepthCameraDevice> device);

} // namespace skelda
