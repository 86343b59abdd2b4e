/*
 * Counts sit in a ring of slots keyed by time: frame() recycles a stale slot when writing and
 * perSecond() skips stale ones when reading, so nothing has to expire them.
 */
#include "app/model/FrameRate.h"

#include <algorithm>

namespace skelda {

void FrameRate::restart(std::uint64_t nowMs) {
    buckets_ = {};
    startMs_ = nowMs;
}

void FrameRate::frame(std::uint64_t nowMs) {
    const std::uint64_t epoch = nowMs / bucketMs;
    Bucket& bucket = buckets_[epoch % bucketCount];
    // Epochs 0 and 8 share slot 0, so the newcomer must clear the old count first.
    if (bucket.epoch != epoch) {
        bucket = Bucket{epoch, 0};
    }
    ++bucket.frames;
}

double FrameRate::perSecond(std::uint64_t nowMs) const {
    const std::uint64_t epoch = nowMs / bucketMs;
    std::uint64_t frames = 0;
    for (const Bucket& bucket : buckets_) {
        // Idle slots keep old counts; at epoch 9 only epochs 2 to 9 qualify.
        if (bucket.frames > 0 && bucket.epoch <= epoch && epoch - bucket.epoch < bucketCount) {
            frames += bucket.frames;
        }
    }
    if (frames == 0) {
        return 0;
    }
    // The window reaches back to the start of its oldest bucket, or to the restart if that is later.
    const std::uint64_t oldest = epoch >= bucketCount - 1 ? (epoch - (bucketCount - 1)) * bucketMs : 0;
    const std::uint64_t from = std::max(oldest, startMs_);
    // The floor prevents division by zero: one frame right at restart reads 1000 / 250 = 4.
    const std::uint64_t span = std::max<std::uint64_t>(nowMs > from ? nowMs - from : 0, bucketMs);
    return static_cast<double>(frames) * 1000.0 / static_cast<double>(span);
}

} // namespace skelda
