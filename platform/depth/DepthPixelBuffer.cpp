/*
 * Stores a depth map as one block of bytes and lets writers change it while readers use the shared
 * lock. The layout is set in the constructor and not changed by the writers, so they check format
 * and bounds before taking the lock and hold it only for the copy. Pixels are copied with memcpy,
 * since the storage is plain bytes and not an array of floats.
 */
#include "platform/depth/DepthPixelBuffer.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace skelda {

// The bytes_ size uses height_ and bytesPerRow_, so both must stay declared before bytes_ in the
// class. A float map 3 pixels wide with bytesPerRow 0 gets 12-byte rows.
MemoryDepthPixelBuffer::MemoryDepthPixelBuffer(DepthPixelFormat pixelFormat, std::size_t width,
                                               std::size_t height, std::size_t bytesPerRow)
    : pixelFormat_(pixelFormat), width_(width), height_(height),
      bytesPerRow_(std::max(bytesPerRow, width * bytesPerPixel(pixelFormat))),
      bytes_(height_ * bytesPerRow_) {}

MemoryDepthPixelBuffer::MemoryDepthPixelBuffer(DepthPixelFormat pixelFormat, std::size_t width,
                                               std::size_t height)
    : MemoryDepthPixelBuffer(pixelFormat, width, height, 0) {}

void MemoryDepthPixelBuffer::writeFloat32(std::size_t row, std::size_t column, float value) {
    // Only float32Metres has four-byte pixels, so the size test leaves maps of the other formats
    // untouched.
    if (row >= height_ || column >= width_ || bytesPerPixel(pixelFormat_) != sizeof value) {
        return;
    }
    const std::unique_lock lock(mutex_);
    std::memcpy(bytes_.data() + row * bytesPerRow_ + column * sizeof value, &value, sizeof value);
}

void MemoryDepthPixelBuffer::writeBytes(std::size_t offset, const void* data, std::size_t size) {
    // Without this return the subtraction below would wrap for an offset past the end. In a
    // 12-byte buffer, 8 bytes written at offset 10 store just 2.
    if (offset >= bytes_.size()) {
        return;
    }
    const std::unique_lock lock(mutex_);
    std::memcpy(bytes_.data() + offset, data, std::min(size, bytes_.size() - offset));
}

void MemoryDepthPixelBuffer::fillFloat32(float value) {
    if (bytesPerPixel(pixelFormat_) != sizeof value) {
        return;
    }
    const std::unique_lock lock(mutex_);
    for (std::size_t row = 0; row < height_; ++row) {
        for (std::size_t column = 0; column < width_; ++column) {
            std::memcpy(bytes_.data() + row * bytesPerRow_ + column * sizeof value, &value, sizeof value);
        }
    }
}

std::size_t MemoryDepthPixelBuffer::bytesPerPixel(DepthPixelFormat pixelFormat) noexcept {
    switch (pixelFormat) {
    case DepthPixelFormat::float32Metres:
        return 4;
    case DepthPixelFormat::float16Metres:
    case DepthPixelFormat::uint16Millimetres:
    case DepthPixelFormat::uint16HundredMicrometres:
    case DepthPixelFormat::uint16Disparity:
        return 2;
    case DepthPixelFormat::other:
        break;
    }
    return 1;
}

} // namespace skelda
