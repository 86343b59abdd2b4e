/*
 * Turns depth frames and device states into plain values: the share of usable depth pixels, and
 * fixed text labels for tracking and thermal state. The functions keep no state between calls. The
 * labels are views of string literals, so callers may hold them for as long as they like.
 */
#include "platform/VisibleDepthFrameMeasurements.h"

#include <cmath>
#include <cstring>

namespace skelda {
namespace {

// Every eighth row and column: one pixel in 64.
constexpr std::size_t sampleStride = 8;

// Ties the buffer's read lock to a scope, so every early return in measureDepthCoverage unlocks.
// It keeps a reference, so the buffer must outlive it; copying is deleted because a copy would
// unlock twice.
class ReadLock {
public:
    explicit ReadLock(const DepthPixelBuffer& buffer) : buffer_(buffer) { buffer_.lockReadOnly(); }
    ~ReadLock() { buffer_.unlockReadOnly(); }
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;

private:
    const DepthPixelBuffer& buffer_;
};

} // namespace

VisibleDepthLiveMetrics VisibleDepthLiveMetrics::initial(std::int64_t phaseSecondsRemaining) {
    VisibleDepthLiveMetrics metrics;
    metrics.phaseSecondsRemaining = phaseSecondsRemaining;
    return metrics;
}

double measureDepthCoverage(const DepthPixelBuffer* depthMap) {
    if (depthMap == nullptr) {
        return 0;
    }
    // Taken before baseAddress is asked for and held until the last sample is read.
    const ReadLock lock(*depthMap);
    const auto* base = static_cast<const unsigned char*>(depthMap->baseAddress());
    if (depthMap->pixelFormat() != DepthPixelFormat::depthFloat32 || base == nullptr) {
        return 0;
    }
    const std::size_t width = depthMap->width();
    const std::size_t height = depthMap->height();
    const std::size_t floatsPerRow = depthMap->bytesPerRow() / sizeof(float);
    // Rows narrower than the width cannot hold the map; reading them would run past its end.
    if (height < 1 || floatsPerRow < width) {
        return 0;
    }
    std::size_t samples = 0;
    std::size_t valid = 0;
    for (std::size_t row = 0; row < height; row += sampleStride) {
        // Rows are stepped by bytesPerRow, not by width, since a row may end in padding.
        const unsigned char* rowStart = base + row * floatsPerRow * sizeof(float);
        for (std::size_t column = 0; column < width; column += sampleStride) {
            float depth = 0;
            // memcpy reads the float without requiring the byte pointer to be aligned for it.
            std::memcpy(&depth, rowStart + column * sizeof(float), sizeof depth);
            ++samples;
            // Zero, negative, infinite and NaN depths are invalid; positive subnormals count.
            if (std::isfinite(depth) && depth > 0) {
                ++valid;
            }
        }
    }
    // A width of 0 passes the checks above and yields no samples; 0 is returned instead of
    // dividing 0 by 0. A 256 x 192 map gives 32 x 24 = 768 samples, so 576 valid ones make 0.75.
    return samples == 0 ? 0 : static_cast<double>(valid) / static_cast<double>(samples);
}

std::string_view trackingStateLabel(const CameraTrackingState& trackingState) noexcept {
    using Kind = CameraTrackingState::Kind;
    using Reason = CameraTrackingState::LimitedReason;
    switch (trackingState.kind) {
    case Kind::normal:
        return "normal";
    case Kind::notAvailable:
        return "not_available";
    case Kind::limited:
        switch (trackingState.reason) {
        case Reason::initializing:
            return "limited_initializing";
        case Reason::excessiveMotion:
            return "limited_excessive_motion";
        case Reason::insufficientFeatures:
            return "limited_insufficient_features";
        case Reason::relocalizing:
            return "limited_relocalizing";
        case Reason::other:
            break;
        }
        // Reached for Reason::other and for a reason value outside the enumerators.
        return "limited_unknown";
    }
    // Covers a kind outside the enumerators; leaving out a default lets the compiler warn when a
    // new kind is not handled.
    return "not_available";
}

std::string_view thermalStateLabel(ThermalState thermalState) noexcept {
    switch (thermalState) {
    case ThermalState::nominal:
        return "nominal";
    case ThermalState::fair:
        return "fair";
    case ThermalState::serious:
        return "serious";
    case ThermalState::critical:
        return "critical";
    case ThermalState::unknown:
        break;
    }
    return "unknown";
}

} // namespace skelda
