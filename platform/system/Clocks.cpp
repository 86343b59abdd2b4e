#include "platform/system/Clocks.h"

#include <QObject>
#include <QTimerEvent>
#include <algorithm>
#include <vector>

namespace skelda {

std::uint64_t systemNowUnixMs() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

double systemUptimeSeconds() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double>(now).count();
}

// Plain timers of one QObject rather than a QTimer each: the stream re-arms its frame expiry with
// every frame, and an object per timer would cost an allocation, a connection and a deferred
// deletion each time.
struct QtTimerScheduler::Impl final : QObject {
    struct Entry {
        Handle handle = 0;
        int timerId = 0;
        std::function<void()> job;
    };

    Handle next = 1;
    std::vector<Entry> timers; // a handful at a time: a scan beats a map

    void timerEvent(QTimerEvent* event) override {
        const int id = event->timerId();
        killTimer(id);
        const auto it = std::find_if(timers.begin(), timers.end(),
                                     [id](const Entry& entry) { return entry.timerId == id; });
        if (it == timers.end()) {
            return;
        }
        const std::function<void()> job = std::move(it->job);
        timers.erase(it);
        job();
    }
};

QtTimerScheduler::QtTimerScheduler() : impl_(new Impl) {}

QtTimerScheduler::~QtTimerScheduler() {
    delete impl_;
}

TimerScheduler::Handle QtTimerScheduler::schedule(std::chrono::milliseconds delay,
                                                  std::function<void()> job) {
    const Handle handle = impl_->next++;
    const int id = impl_->startTimer(std::max(delay, std::chrono::milliseconds(0)), Qt::PreciseTimer);
    if (id != 0) {
        impl_->timers.push_back({handle, id, std::move(job)});
    }
    return handle;
}

void QtTimerScheduler::cancel(Handle handle) {
    const auto it = std::find_if(impl_->timers.begin(), impl_->timers.end(),
                                 [handle](const Impl::Entry& entry) { return entry.handle == handle; });
    if (it == impl_->timers.end()) {
        return;
    }
    impl_->killTimer(it->timerId);
    impl_->timers.erase(it);
}

QtTimerScheduler& QtTimerScheduler::shared() {
    static QtTimerScheduler scheduler;
    return scheduler;
}

} // namespace skelda
