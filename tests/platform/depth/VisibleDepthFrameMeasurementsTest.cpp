#include "platform/depth/VisibleDepthFrameMeasurements.h"

#include "tests/support/FakeDepthDevice.h"

#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace skelda {
namespace {

using testing::uniformDepthMap;

// Forwards to a real buffer and counts lock and unlock calls, so every return path can be checked
// for releasing the lock; the base address can be withheld.
class LockCountingBuffer final : public DepthPixelBuffer {
public:
    explicit LockCountingBuffer(const DepthPixelBuffer& inner, bool withholdBase = false)
        : inner_(inner), withholdBase_(withholdBase) {}
    void lockShared() const override {
        ++locks;
        inner_.lockShared();
    }
    void unlockShared() const override {
        ++unlocks;
        inner_.unlockShared();
    }
    DepthPixelFormat pixelFormat() const override { return inner_.pixelFormat(); }
    const void* baseAddress() const override {
        EXPECT_EQ(locks, unlocks + 1) << "base address read outside the lock";
        return withholdBase_ ? nullptr : inner_.baseAddress();
    }
    std::size_t width() const override { return inner_.width(); }
    std::size_t height() const override { return inner_.height(); }
    std::size_t bytesPerRow() const override { return inner_.bytesPerRow(); }

    mutable int locks = 0;
    mutable int unlocks = 0;

private:
    const DepthPixelBuffer& inner_;
    bool withholdBase_;
};

double coverageOf(const DepthPixelBuffer& map, bool withholdBase = false) {
    const LockCountingBuffer counted(map, withholdBase);
    const double coverage = measureDepthCoverage(&counted);
    EXPECT_EQ(counted.locks, 1);
    EXPECT_EQ(counted.unlocks, 1);
    return coverage;
}

constexpr float inf = std::numeric_limits<float>::infinity();

TEST(MeasureDepthCoverageTest, SamplesEveryEighthRowAndColumn) {
    // 256 x 192 visits 32 x 24 = 768 pixels. Every visited pixel in an even sample column holds
    // depth; every pixel off the grid holds depth too, so reading off-grid pixels would show.
    MemoryDepthPixelBuffer map(DepthPixelFormat::float32Metres, 256, 192);
    map.fillFloat32(1.5F);
    int validSamples = 0;
    for (std::size_t row = 0; row < 192; row += 8) {
        for (std::size_t column = 0; column < 256; column += 8) {
            const bool valid = (column / 8) % 2 == 0;
            map.writeFloat32(row, column, valid ? 1.5F : 0.0F);
            validSamples += valid ? 1 : 0;
        }
    }
    ASSERT_EQ(validSamples, 384);
    EXPECT_EQ(coverageOf(map), 0.5);

    // Rows and columns past the last multiple of eight below the size are not visited.
    MemoryDepthPixelBuffer ragged(DepthPixelFormat::float32Metres, 9, 17);
    ragged.writeFloat32(0, 8, 2.0F);
    ragged.writeFloat32(16, 0, 2.0F);
    ragged.writeFloat32(16, 8, 2.0F);
    EXPECT_EQ(coverageOf(ragged), 0.5) << "3 of the 6 pixels at rows 0, 8, 16 and columns 0, 8";
}

TEST(MeasureDepthCoverageTest, JudgesEachDepthValue) {
    struct Row {
        const char* name;
        float depth;
        double coverage;
    };
    const Row rows[] = {
        {"positive", 1.25F, 1},
        {"positive subnormal", std::numeric_limits<float>::denorm_min(), 1},
        {"largest finite", std::numeric_limits<float>::max(), 1},
        {"zero", 0.0F, 0},
        {"negative zero", -0.0F, 0},
        {"negative", -1.0F, 0},
        {"negative subnormal", -std::numeric_limits<float>::denorm_min(), 0},
        {"NaN", std::numeric_limits<float>::quiet_NaN(), 0},
        {"infinity", inf, 0},
        {"negative infinity", -inf, 0},
    };
    for (const auto& row : rows) {
        MemoryDepthPixelBuffer onePixel(DepthPixelFormat::float32Metres, 1, 1);
        onePixel.writeFloat32(0, 0, row.depth);
        EXPECT_EQ(coverageOf(onePixel), row.coverage) << row.name;
    }
}

TEST(MeasureDepthCoverageTest, PaddedRowsAreIndexedByBytesPerRow) {
    // 16 x 16 pixels in rows of 100 bytes (25 floats): the visited pixels are at float indices
    // 0, 8, 200 and 208. Packed indexing would read 128 and 136 for row 8, which sit in row 5.
    MemoryDepthPixelBuffer padded(DepthPixelFormat::float32Metres, 16, 16, 100);
    ASSERT_EQ(padded.bytesPerRow(), 100u);
    padded.writeFloat32(0, 0, 1.0F);
    padded.writeFloat32(8, 8, 1.0F);
    padded.writeFloat32(5, 3, 1.0F);  // float index 128
    padded.writeFloat32(5, 11, 1.0F); // float index 136
    EXPECT_EQ(coverageOf(padded), 0.5);

    // A row length that is not a multiple of four floors to whole floats.
    MemoryDepthPixelBuffer odd(DepthPixelFormat::float32Metres, 1, 9, 6);
    const float one = 1.0F;
    odd.writeBytes(0, &one, sizeof one);
    odd.writeBytes(8 * 1 * sizeof(float), &one, sizeof one); // row 8 at floatsPerRow 1
    EXPECT_EQ(coverageOf(odd), 1.0);
}

// A depth camera's integer maps: 0 is no depth, any other distance is valid; rows are indexed by
// bytes per row in 16-bit pixels.
TEST(MeasureDepthCoverageTest, DepthCameraMillimetresAndHundredMicrometres) {
    for (const DepthPixelFormat format :
         {DepthPixelFormat::uint16Millimetres, DepthPixelFormat::uint16HundredMicrometres}) {
        // 32 x 16 pixels in rows of 80 bytes (40 pixels); visited: rows 0 and 8, columns 0..24.
        MemoryDepthPixelBuffer map(format, 32, 16, 80);
        const auto put = [&](std::size_t row, std::size_t column, std::uint16_t value) {
            map.writeBytes(row * 80 + column * 2, &value, sizeof value);
        };
        put(0, 0, 1);     // the nearest distance still counts
        put(0, 8, 65535); // and the farthest
        put(8, 16, 1200); // only reachable through bytes per row
        put(4, 0, 900);   // off the grid
        put(0, 1, 900);   // off the grid
        EXPECT_EQ(coverageOf(map), 3.0 / 8.0) << static_cast<int>(format);
    }
}

TEST(MeasureDepthCoverageTest, AnythingButReadableFloatDepthIsZero) {
    EXPECT_EQ(measureDepthCoverage(nullptr), 0);

    MemoryDepthPixelBuffer halfFloat(DepthPixelFormat::float16Metres, 64, 48);
    const std::uint16_t halfOne = 0x3C00;
    for (std::size_t i = 0; i < 64 * 48; ++i) {
        halfFloat.writeBytes(i * 2, &halfOne, sizeof halfOne);
    }
    EXPECT_EQ(coverageOf(halfFloat), 0) << "16-bit depth";

    // Raw disparities and non-depth maps hold no distances, whatever their values.
    for (const DepthPixelFormat format : {DepthPixelFormat::uint16Disparity, DepthPixelFormat::other}) {
        MemoryDepthPixelBuffer map(format, 16, 16, 64);
        const std::vector<std::uint16_t> values(16 * 32, 1000);
        map.writeBytes(0, values.data(), values.size() * sizeof(std::uint16_t));
        EXPECT_EQ(coverageOf(map), 0) << static_cast<int>(format);
    }

    EXPECT_EQ(coverageOf(*uniformDepthMap(8, 8, 1.0F), /*withholdBase=*/true), 0) << "no base address";
    EXPECT_EQ(coverageOf(*uniformDepthMap(8, 0, 1.0F)), 0) << "no rows";
    EXPECT_EQ(coverageOf(MemoryDepthPixelBuffer(DepthPixelFormat::float32Metres, 0, 8, 16)), 0)
        << "no columns";
    EXPECT_EQ(coverageOf(*uniformDepthMap(1, 1, 1.0F)), 1) << "one pixel";
}

// A buffer whose rows are declared narrower than its width cannot be read without running past
// its end; it measures as empty.
TEST(MeasureDepthCoverageTest, RowsNarrowerThanTheWidthAreRefused) {
    class NarrowRows final : public DepthPixelBuffer {
    public:
        void lockShared() const override {}
        void unlockShared() const override {}
        DepthPixelFormat pixelFormat() const override { return DepthPixelFormat::float32Metres; }
        const void* baseAddress() const override { return storage; }
        std::size_t width() const override { return 16; }
        std::size_t height() const override { return 9; }
        std::size_t bytesPerRow() const override { return 8; }
        float storage[18] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    } narrow;
    EXPECT_EQ(measureDepthCoverage(&narrow), 0);
}

TEST(FrameLabelTest, TrackingAndThermalLabels) {
    using Kind = CameraTrackingState::Kind;
    using Reason = CameraTrackingState::LimitedReason;
    struct Row {
        CameraTrackingState state;
        const char* label;
    };
    const Row rows[] = {
        {{Kind::normal, Reason::other}, "normal"},
        {{Kind::unsupported, Reason::other}, "unavailable"},
        {{Kind::notAvailable, Reason::initializing}, "not_available"},
        {{Kind::limited, Reason::initializing}, "limited_initializing"},
        {{Kind::limited, Reason::excessiveMotion}, "limited_excessive_motion"},
        {{Kind::limited, Reason::insufficientFeatures}, "limited_insufficient_features"},
        {{Kind::limited, Reason::relocalizing}, "limited_relocalizing"},
        {{Kind::limited, Reason::other}, "limited_unknown"},
        {{Kind::limited, static_cast<Reason>(42)}, "limited_unknown"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(trackingStateLabel(row.state), row.label);
    }
    EXPECT_EQ(thermalStateLabel(ThermalState::nominal), "nominal");
    EXPECT_EQ(thermalStateLabel(ThermalState::fair), "fair");
    EXPECT_EQ(thermalStateLabel(ThermalState::serious), "serious");
    EXPECT_EQ(thermalStateLabel(ThermalState::critical), "critical");
    EXPECT_EQ(thermalStateLabel(ThermalState::unknown), "unknown");
    EXPECT_EQ(thermalStateLabel(static_cast<ThermalState>(9)), "unknown");
}

TEST(VisibleDepthLiveMetricsTest, InitialValues) {
    const auto m = VisibleDepthLiveMetrics::initial(30);
    EXPECT_EQ(m, (VisibleDepthLiveMetrics{0, 0, "unavailable", 0, "unknown", 30}));
    EXPECT_EQ(VisibleDepthLiveMetrics{}.phaseSecondsRemaining, 15);
}

} // namespace
} // namespace skelda
