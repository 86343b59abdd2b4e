#pragma once

// The validation run's platform services over one OpenNI2 depth camera: what the camera offers,
// whether this user may open it, and its depth frames.

#include "platform/AppleCapabilityProbe.h"
#include "platform/CameraAuthorization.h"
#include "platform/DepthCameraDevice.h"
#include "platform/DepthFrameSource.h"

#include <memory>
#include <mutex>
#include <string>

namespace skelda {

// A depth camera offers per-frame depth when it is present with a depth sensor, and nothing else
// the probe asks for: OpenNI2 delivers each frame as the sensor measured it (no temporally smoothed
// map), reconstructs no mesh, and these cameras report no pose. A camera this user may not open
// counts as offering depth, so that a run goes on to the access check, which says why it cannot.
class OpenNI2CapabilitySource final : public WorldTrackingCapabilitySource {
public:
    explicit OpenNI2CapabilitySource(std::shared_ptr<DepthCameraDevice> camera)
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
class OpenNI2CameraAuthorization final : public CameraAuthorization {
public:
    explicit OpenNI2CameraAuthorization(std::shared_ptr<DepthCameraDevice> camera)
        : camera_(std::move(camera)) {}

    CameraAuthorizationStatus authorizationStatus() override;
    // Answers what the status says, from a pool thread.
    void requestAccess(std::function<void(bool granted)> completion) override;

private:
    std::shared_ptr<DepthCameraDevice> camera_;
};

// The camera's depth stream as the run's frame source. Frames, and the end of the stream when the
// camera goes away, come from OpenNI2's own thread; a stream that cannot start reports an error at
// once. Pausing stops the stream and closes the device.
class OpenNI2DepthFrameSource final : public DepthFrameSource {
public:
    explicit OpenNI2DepthFrameSource(std::shared_ptr<DepthCameraDevice> camera)
        : camera_(std::move(camera)) {}
    ~OpenNI2DepthFrameSource() override;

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

struct OpenNI2DepthServices {
    std::shared_ptr<DepthCameraDevice> device;
    std::shared_ptr<const WorldTrackingCapabilitySource> capabilities;
    std::shared_ptr<CameraAuthorization> camera;
    std::shared_ptr<DepthFrameSource> frames;
};

// The three services over one camera (see OpenNI2DepthCamera for `choice`).
OpenNI2DepthServices makeOpenNI2DepthServices(const std::string& choice = {});
// The same over any device.
OpenNI2DepthServices makeDepthCameraServices(std::shared_ptr<DepthCameraDevice> device);

} // namespace skelda
