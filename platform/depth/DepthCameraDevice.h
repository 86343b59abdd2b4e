#pragma once

// One depth camera as the validation run reaches it on this platform: found by enumeration alone,
// opened with this user's permissions, and streaming depth frames from its driver's own thread.
// The capability source, the camera access and the frame source share one of these.

#include "core/Expected.h"
#include "platform/depth/DepthFrameSource.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace skelda {

struct DepthCameraDescription {
    std::string uri;
    std::string name; // as the panel names it, e.g. "Dummy (OpenNI2 test device)"

    bool operator==(const DepthCameraDescription&) const = default;
};

enum class DepthCameraOpenFailure : std::uint8_t {
    absent,     // no such device (unplugged, never there, or a missing recording)
    unopenable, // it is there, but this user may not open it (USB permissions) or its driver refused
};

struct DepthCameraOpenError {
    DepthCameraOpenFailure failure = DepthCameraOpenFailure::absent;
    std::string detail; // the driver's own words, for a failure text

    bool operator==(const DepthCameraOpenError&) const = default;
};

// Called on the driver's thread, never concurrently with themselves for one stream.
struct DepthCameraStreamHandlers {
    std::function<void(DepthFrame)> frame;
    // The stream ended for good (the camera went away); the text says so in this platform's words.
    std::function<void(std::string description)> failure;
};

class DepthCameraDevice {
public:
    virtual ~DepthCameraDevice() = default;

    // The device this camera names, if it is present. Enumeration only: nothing is opened.
    virtual std::optional<DepthCameraDescription> locate() const = 0;
    // True for a real camera, whose opening depends on this user's device permissions; false for a
    // test device or a recording, which any user may open.
    virtual bool needsDevicePermission() const = 0;
    // Whether the device has a depth sensor, by its own list of sensors (a colour-only camera or
    // recording has none). Asking opens the device for the question when it is not open.
    virtual Expected<bool, DepthCameraOpenError> hasDepthSensor() = 0;
    // Opens the device, or keeps it open.
    virtual Expected<void, DepthCameraOpenError> open() = 0;
    // Opens the device if needed and starts its depth stream; fails with a text.
    virtual Expected<void, std::string> startDepthStream(DepthCameraStreamHandlers handlers) = 0;
    // No more frames; the device is closed. Harmless when not streaming.
    virtual void stop() = 0;
};

} // namespace skelda
