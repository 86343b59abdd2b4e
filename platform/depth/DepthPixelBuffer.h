#pragma once

// Read access to one depth map: the layout (format, width, height, bytes per row) and the base
// address are read under a shared lock.

#include <cstddef>
#include <cstdint>
#include <shared_mutex>
#include <vector>

namespace skelda {

// What the pixels of a depth map hold.
enum class DepthPixelFormat : std::uint8_t {
    float32Metres, // 32-bit float metres
    float16Metres, // 16-bit float metres
    // Depth cameras' own maps: unsigned 16-bit distances, 0 where the camera saw no depth.
    uint16Millimetres,
    uint16HundredMicrometres,
    uint16Disparity, // a structured-light camera's raw shift values: no distances
    other,           // colour, infrared or anything else that is no depth
};

class DepthPixelBuffer {
public:
    virtual ~DepthPixelBuffer() = default;

    // Every read below happens between these two calls; the lock may be shared by many readers.
    virtual void lockShared() const = 0;
    virtual void unlockShared() const = 0;

    virtual DepthPixelFormat pixelFormat() const = 0;
    // Null when the buffer has no addressable memory.
    virtual const void* baseAddress() const = 0;
    virtual std::size_t width() const = 0;
    virtual std::size_t height() const = 0;
    virtual std::size_t bytesPerRow() const = 0;
};

// A depth map in ordinary memory, rows of `bytesPerRow` bytes (at least the pixels' own bytes).
// Writers take the lock exclusively, so a reader under lockShared never sees a half-written map.
class MemoryDepthPixelBuffer final : public DepthPixelBuffer {
public:
    // Zero-filled. bytesPerRow below width × the format's pixel size is raised to that size.
    MemoryDepthPixelBuffer(DepthPixelFormat pixelFormat, std::size_t width, std::size_t height,
                           std::size_t bytesPerRow);
    // Tightly packed rows.
    MemoryDepthPixelBuffer(DepthPixelFormat pixelFormat, std::size_t width, std::size_t height);

    void lockShared() const override { mutex_.lock_shared(); }
    void unlockShared() const override { mutex_.unlock_shared(); }
    DepthPixelFormat pixelFormat() const override { return pixelFormat_; }
    const void* baseAddress() const override { return bytes_.empty() ? nullptr : bytes_.data(); }
    std::size_t width() const override { return width_; }
    std::size_t height() const override { return height_; }
    std::size_t bytesPerRow() const override { return bytesPerRow_; }

    // Stores a 32-bit float at (row, column); out-of-range positions are ignored.
    void writeFloat32(std::size_t row, std::size_t column, float value);
    // Copies raw bytes to `offset` from the start of the buffer; bytes past the end are dropped.
    void writeBytes(std::size_t offset, const void* data, std::size_t size);
    // Sets every pixel of every row (not the row padding) to `value`; 32-bit float maps only.
    void fillFloat32(float value);

    static std::size_t bytesPerPixel(DepthPixelFormat pixelFormat) noexcept;

private:
    DepthPixelFormat pixelFormat_;
    std::size_t width_;
    std::size_t height_;
    std::size_t bytesPerRow_;
    std::vector<std::byte> bytes_;
    mutable std::shared_mutex mutex_;
};

} // namespace skelda
