#pragma once

// Read access to one depth map, the way the platform's pixel buffers offer it: the layout (format,
// width, height, bytes per row) and the base address are read under a read-only lock.

#include <cstddef>
#include <cstdint>
#include <shared_mutex>
#include <vector>

namespace skelda {

constexpr std::uint32_t fourCharCode(const char (&code)[5]) noexcept {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

// Pixel formats of depth maps, as four-character codes.
struct DepthPixelFormat {
    static constexpr std::uint32_t depthFloat32 = fourCharCode("fdep"); // metres, 32-bit float
    static constexpr std::uint32_t depthFloat16 = fourCharCode("hdep"); // metres, 16-bit float
    // Depth cameras' own maps: unsigned 16-bit distances, 0 where the camera saw no depth.
    static constexpr std::uint32_t depthUInt16Millimetres = fourCharCode("dm16");
    static constexpr std::uint32_t depthUInt16HundredMicrometres = fourCharCode("du16");
};

class DepthPixelBuffer {
public:
    virtual ~DepthPixelBuffer() = default;

    // Every read below happens between these two calls; the lock may be shared by many readers.
    virtual void lockReadOnly() const = 0;
    virtual void unlockReadOnly() const = 0;

    virtual std::uint32_t pixelFormat() const = 0;
    // Null when the buffer has no addressable memory.
    virtual const void* baseAddress() const = 0;
    virtual std::size_t width() const = 0;
    virtual std::size_t height() const = 0;
    virtual std::size_t bytesPerRow() const = 0;
};

// A depth map in ordinary memory, rows of `bytesPerRow` bytes (at least the pixels' own bytes).
// Writers take the lock exclusively, so a reader under lockReadOnly never sees a half-written map.
class MemoryDepthPixelBuffer final : public DepthPixelBuffer {
public:
    // Zero-filled. bytesPerRow below width × the format's pixel size is raised to that size.
    MemoryDepthPixelBuffer(std::uint32_t pixelFormat, std::size_t width, std::size_t height,
                           std::size_t bytesPerRow);
    // Tightly packed rows.
    MemoryDepthPixelBuffer(std::uint32_t pixelFormat, std::size_t width, std::size_t height);

    void lockReadOnly() const override { mutex_.lock_shared(); }
    void unlockReadOnly() const override { mutex_.unlock_shared(); }
    std::uint32_t pixelFormat() const override { return pixelFormat_; }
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

    static std::size_t bytesPerPixel(std::uint32_t pixelFormat) noexcept;

private:
    std::uint32_t pixelFormat_;
    std::size_t width_;
    std::size_t height_;
    std::size_t bytesPerRow_;
    std::vector<std::byte> bytes_;
    mutable std::shared_mutex mutex_;
};

} // namespace skelda
