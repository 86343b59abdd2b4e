#pragma once

// Virtual time for tests: one clock that serves as wall clock (ms), uptime clock (s) and timer
// scheduler. advance() fires due timers in deadline order (ties in scheduling order), moving the
// clock to each deadline before its job runs, so jobs see the time they were due at.

#include "platform/system/Clocks.h"

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace skelda::testing {

class ManualClock final : public TimerScheduler {
public:
    explicit ManualClock(std::uint64_t startUnixMs = 1'750'000'000'000ULL) : nowMs_(startUnixMs) {}

    std::uint64_t nowUnixMs() const { return nowMs_; }
    double uptimeSeconds() const {
        const auto elapsed = static_cast<std::int64_t>(nowMs_) - static_cast<std::int64_t>(originMs_);
        return static_cast<double>(elapsed) / 1000.0 + 1000.0;
    }

    WallClock wallClock() {
        return [this] { return nowMs_; };
    }
    UptimeClock uptimeClock() {
        return [this] { return uptimeSeconds(); };
    }

    Handle schedule(std::chrono::milliseconds delay, std::function<void()> job) override {
        const auto d = delay.count() < 0 ? 0 : static_cast<std::uint64_t>(delay.count());
        const Handle h = next_++;
        timers_.emplace(std::make_pair(nowMs_ + d, h), std::move(job));
        return h;
    }

    void cancel(Handle handle) override {
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            if (it->first.second == handle) {
                timers_.erase(it);
                return;
            }
        }
    }

    // Moves time forward by `ms`, firing every timer that falls due on the way.
    void advance(std::uint64_t ms) {
        const std::uint64_t target = nowMs_ + ms;
        while (!timers_.empty() && timers_.begin()->first.first <= target) {
            auto node = timers_.extract(timers_.begin());
            nowMs_ = node.key().first;
            node.mapped()();
        }
        nowMs_ = target;
    }

    // Moves the wall clock without firing timers (a clock step seen by code that reads the time).
    void set(std::uint64_t unixMs) { nowMs_ = unixMs; }

    std::size_t pendingTimers() const { return timers_.size(); }

private:
    std::uint64_t nowMs_;
    std::uint64_t originMs_ = nowMs_;
    Handle next_ = 1;
    std::map<std::pair<std::uint64_t, Handle>, std::function<void()>> timers_;
};

} // namespace skelda::testing
