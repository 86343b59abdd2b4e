#pragma once

// Frames per second of a stream over its last two seconds, in constant memory whatever the rate:
// frames are counted in quarter-second buckets on a monotonic clock.

#include <array>
#include <cstdint>

namespace skelda {

class FrameRate {
public:
    static constexpr std::uint64_t bucketMs = 250;
    static constexpr std::size_t bucketCount = 8;
    static constexpr std::uint64_t windowMs = bucketMs * bucketCount;

    // Counting starts at `nowMs`; what was counted before is forgotten.
    void restart(std::uint64_t nowMs);
    void frame(std::uint64_t nowMs);
    // Frames per second over the window up to `nowMs` (over the time since restart while that is
    // shorter, but at least one bucket); 0 before the first frame.
    double perSecond(std::uint64_t nowMs) const;

private:
    struct Bucket {
        std::uint64_t epoch = 0; // nowMs / bucketMs of the frames counted
        std::uint64_t frames = 0;
    };
    std::array<Bucket, bucketCount> buckets_{};
    std::uint64_t startMs_ = 0;
};

} // namespace skelda
