/*
 * Waits in single-shot timer steps: each timeout runs arm again, which starts the next step or,
 * once the deadline has passed, calls the callback.
 */
#include "tools/LongDeadline.h"

#include <algorithm>

namespace skelda::tools {

LongDeadline::LongDeadline(std::chrono::milliseconds after, std::function<void()> onExpired, QObject* parent,
                           std::chrono::milliseconds longestStep)
    : QObject(parent), deadline_(after, Qt::PreciseTimer), onExpired_(std::move(onExpired)),
      longestStep_(std::clamp(longestStep, std::chrono::milliseconds(1), longestTimerStep)) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { arm(); });
    arm();
}

void LongDeadline::arm() {
    // Rounded up, so that 0.4 ms left means one more 1 ms step, not an early end.
    const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline_.remainingTimeAsDuration());
    if (remaining <= std::chrono::milliseconds::zero()) {
        // Emptied before the call, so it cannot run twice.
        if (auto expired = std::exchange(onExpired_, nullptr)) {
            expired();
        }
        return;
    }
    ++steps_;
    timer_.start(std::min(remaining, longestStep_));
}

} // namespace skelda::tools
