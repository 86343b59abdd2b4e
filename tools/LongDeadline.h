#pragma once

// A single-shot deadline of any length on the event loop. QTimer keeps its interval in an int of
// milliseconds (about 24.8 days) and silently wraps anything longer, so a long deadline is armed
// in steps no longer than that, each step re-reading the monotonic clock.

#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <limits>

namespace skelda::tools {

class LongDeadline final : public QObject {
public:
    static constexpr std::chrono::milliseconds longestTimerStep{std::numeric_limits<int>::max()};

    // Calls `onExpired` once, on this thread's event loop, when `after` has passed. `longestStep`
    // is the longest single timer arm (smaller only in tests).
    LongDeadline(std::chrono::milliseconds after, std::function<void()> onExpired, QObject* parent = nullptr,
                 std::chrono::milliseconds longestStep = longestTimerStep);

    // Timer arms so far, the first one included.
    int steps() const noexcept { return steps_; }

private:
    void arm();

    QDeadlineTimer deadline_;
    std::function<void()> onExpired_;
    std::chrono::milliseconds longestStep_;
    QTimer timer_;
    int steps_ = 0;
};

} // namespace skelda::tools
