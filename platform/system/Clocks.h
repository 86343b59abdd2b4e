#pragma once

// Injected time. The stream path reads a wall clock in whole Unix milliseconds; the validation run
// reads a monotonic uptime clock in seconds; both arm timers through a scheduler. Production code
// takes the system defaults; tests pass a ManualClock (tests/support) and drive virtual time.

#include <chrono>
#include <cstdint>
#include <functional>

namespace skelda {

// Whole milliseconds since the Unix epoch, truncated toward zero.
using WallClock = std::function<std::uint64_t()>;
std::uint64_t systemNowUnixMs();

// Monotonic seconds since an arbitrary origin (the desktop stand-in for system uptime).
using UptimeClock = std::function<double()>;
double systemUptimeSeconds();

// One-shot timers on the main thread. A cancelled timer never runs its job; cancelling an unknown
// or already fired handle is harmless.
class TimerScheduler {
public:
    using Handle = std::uint64_t;

    virtual ~TimerScheduler() = default;
    virtual Handle schedule(std::chrono::milliseconds delay, std::function<void()> job) = 0;
    virtual void cancel(Handle handle) = 0;
};

// QTimer-backed scheduler of the calling (main) thread's event loop.
class QtTimerScheduler final : public TimerScheduler {
public:
    QtTimerScheduler();
    ~QtTimerScheduler() override;
    Handle schedule(std::chrono::milliseconds delay, std::function<void()> job) override;
    void cancel(Handle handle) override;

    // The process-wide scheduler of the main thread.
    static QtTimerScheduler& shared();

private:
    struct Impl;
    Impl* impl_;
};

} // namespace skelda
