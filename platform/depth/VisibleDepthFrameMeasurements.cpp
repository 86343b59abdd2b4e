/*
 * Reduces a depth map to a coverage figure between 0 and 1, and turns tracking and thermal states
 * into fixed text labels. For coverage, the pixel format selects a conversion to metres, and one
 * shared template applies it to a sparse grid of pixels under the buffer's read lock. A map that
 * cannot be measured yields 0 rather than an error. The labels are string literals, so the
 * returned views stay valid for the whole program.
 */
#include "platform/depth/VisibleDepthFrameMeasurements.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace skelda {
namespace {

// Every eighth row and column: one pixel in 64.
constexpr std::size_t sampleStride = 8;

// Ties the shared lock to a scope, so that each return path of the measurement releases it.
// Copying is disabled because a second destructor would unlock once too often.
class ReadLock {
public:
    explicit ReadLock(const DepthPixelBuffer& buffer) : buffer_(buffer) { buffer_.lockShared(); }
    ~ReadLock() { buffer_.unlockShared(); }
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;

private:
    // A plain reference: the buffer must outlive the lock.
    const DepthPixelBuffer& buffer_;
};

// Valid samples over visited samples of a map of `Pixel`s, each read as metres by `toMetres`.
template <class Pixel, class ToMetres>
double sampledCoverage(const DepthPixelBuffer& map, const unsigned char* base, ToMetres toMetres) {
    const std::size_t width = map.width();
    const std::size_t height = map.height();
    const std::size_t pixelsPerRow = map.bytesPerRow() / sizeof(Pixel);
    // Rows narrower than the width cannot hold the map; reading them would run past its end.
    if (height < 1 || pixelsPerRow < width) {
        return 0;
    }
    std::size_t samples = 0;
    std::size_t valid = 0;
    // Both loops start at 0, so even a map smaller than the stride gives one sample. A 640 by 480
    // map is visited at 80 columns and 60 rows, 4800 samples; 3600 valid ones make a coverage of
    // 0.75.
    for (std::size_t row = 0; row < height; row += sampleStride) {
        const unsigned char* rowStart = base + row * pixelsPerRow * sizeof(Pixel);
        for (std::size_t column = 0; column < width; column += sampleStride) {
            Pixel pixel{};
            // memcpy reads the pixel without needing the address to be aligned for its type.
            std::memcpy(&pixel, rowStart + column * sizeof(Pixel), sizeof pixel);
            const float depth = toMetres(pixel);
            ++samples;
            // Zero, negative, infinite and NaN depths are invalid; positive subnormals count.
            if (std::isfinite(depth) && depth > 0) {
                ++valid;
            }
        }
    }
    // A map of width 0 passes the check above but yields no samples, and this avoids dividing zero
    // by zero.
    return samples == 0 ? 0 : static_cast<double>(valid) / static_cast<double>(samples);
}

} // namespace

// Sets only the remaining time; the other metrics keep what default construction gives them.
VisibleDepthLiveMetrics VisibleDepthLiveMetrics::initial(std::int64_t phaseSecondsRemaining) {
    VisibleDepthLiveMetrics metrics;
    metrics.phaseSecondsRemaining = phaseSecondsRemaining;
    return metrics;
}

double measureDepthCoverage(const DepthPixelBuffer* depthMap) {
    if (depthMap == nullptr) {
        return 0;
    }
    // Taken before the address and layout are read and held until the sampling is done, so a
    // writer that takes the lock exclusively cannot change pixels in between.
    const ReadLock lock(*depthMap);
    const auto* base = static_cast<const unsigned char*>(depthMap->baseAddress());
    const DepthPixelFormat format = depthMap->pixelFormat();
    if (base == nullptr) {
        return 0;
    }
    switch (format) {
    case DepthPixelFormat::float32Metres:
        return sampledCoverage<float>(*depthMap, base, [](float depth) { return depth; });
    // A depth camera's integer distances in the measurement's metres; 0 stays 0 (no depth).
    case DepthPixelFormat::uint16Millimetres:
        // A raw 1500 becomes 1.5 metres. Coverage depends only on the value being positive and
        // finite, so the scale does not affect the result.
        return sampledCoverage<std::uint16_t>(
            *depthMap, base, [](std::uint16_t raw) { return static_cast<float>(raw) * 0.001F; });
    case DepthPixelFormat::uint16HundredMicrometres:
        // The unit is a tenth of a millimetre, so here 15000 is 1.5 metres.
        return sampledCoverage<std::uint16_t>(
            *depthMap, base, [](std::uint16_t raw) { return static_cast<float>(raw) * 0.0001F; });
    // No conversion to metres is applied for these formats, and their result equals that of a map
    // without a valid sample.
    case DepthPixelFormat::float16Metres:
    case DepthPixelFormat::uint16Disparity:
    case DepthPixelFormat::other:
        break;
    }
    return 0;
}

// A device without tracking gives "unavailable", while tracking that is merely absent for now
// gives "not_available"; the two must stay distinct. The reason is looked at only for the limited
// kind.
std::string_view trackingStateLabel(const CameraTrackingState& trackingState) noexcept {
    using Kind = CameraTrackingState::Kind;
    using Reason = CameraTrackingState::LimitedReason;
    switch (trackingState.kind) {
    case Kind::unsupported:
        return "unavailable";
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
        // Reached for Reason::other and for a value outside the enumeration.
        return "limited_unknown";
    }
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
        // Leaves the switch so that the unknown state and a value outside the enumeration share
        // one label.
        break;
    }
    return "unknown";
}

} // namespace skelda
