#pragma once

// A depth camera's 16-bit depth map as a pixel buffer, read in place: no copy and no conversion of
// the whole map, since the measurement reads one pixel in 64 and converts only those to metres.
// The buffer keeps whatever owns the pixels (a driver's frame reference) alive until it goes.

#include "platform/depth/DepthFrameSource.h"
#include "platform/depth/DepthPixelBuffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace skelda {

class BorrowedDepthPixelBuffer final : public DepthPixelBuffer {
public:
    // `pixels` stays valid and unchanged while `owner` lives.
    BorrowedDepthPixelBuffer(std::shared_ptr<const void> owner, const void* pixels,
                             DepthPixelFormat pixelFormat, std::size_t width, std::size_t height,
                             std::size_t bytesPerRow)
        : owner_(std::move(owner)), pixels_(pixels), pixelFormat_(pixelFormat), width_(width),
          height_(height), bytesPerRow_(bytesPerRow) {}

    // The driver never writes a frame it has handed out: reading needs no lock.
    void lockShared() const override {}
    void unlockShared() const override {}
    DepthPixelFormat pixelFormat() const override { return pixelFormat_; }
    const void* baseAddress() const override { return pixels_; }
    std::size_t width() const override { return width_; }
    std::size_t height() const override { return height_; }
    std::size_t bytesPerRow() const override { return bytesPerRow_; }

private:
    std::shared_ptr<const void> owner_;
    const void* pixels_;
    DepthPixelFormat pixelFormat_;
    std::size_t width_;
    std::size_t height_;
    std::size_t bytesPerRow_;
};

// A frame as the measurement step takes it from a depth camera: the stream's timestamp in
// microseconds becomes seconds, the camera has no pose (translation 0, tracking unsupported), and
// the map is its scene depth.
inline DepthFrame depthCameraFrame(std::uint64_t timestampMicroseconds,
                                   std::shared_ptr<const DepthPixelBuffer> depthMap) {
    DepthFrame frame;
    frame.timestamp = static_cast<double>(timestampMicroseconds) / 1e6;
    frame.trackingState = CameraTrackingState{CameraTrackingState::Kind::unsupported, {}};
    frame.sceneDepth = std::move(depthMap);
    return frame;
}

} // namespace skelda
