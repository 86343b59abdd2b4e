#include "platform/system/Clocks.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <unordered_map>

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

struct QtTimerScheduler::Impl {
    QObject context;
    Handle next = 1;
    std::unordered_map<Handle, QPointer<QTimer>> timers;
};

QtTimerScheduler::QtTimerScheduler() : impl_(new Impl) {}

QtTimerScheduler::~QtTimerScheduler() {
    delete impl_;
}

TimerScheduler::Handle QtTimerScheduler::schedule(std::chrono::milliseconds delay,
                                                  std::function<void()> job) {
    const Handle handle = impl_->next++;
    auto* timer = new QTimer(&impl_->context);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, &impl_->context, [this, handle, timer, job = std::move(job)]() {
        impl_->timers.erase(handle);
        timer->deleteLater();
        job();
    });
    impl_->timers.emplace(handle, timer);
    timer->start(delay.count() < 0 ? std::chrono::milliseconds(0) : delay);
    return handle;
}

void QtTimerScheduler::cancel(Handle handle) {
    const auto it = impl_->timers.find(handle);
    if (it == impl_->timers.end()) {
        return;
    }
    if (QTimer* timer = it->second) {
        timer->stop();
        timer->deleteLater();
    }
    impl_->timers.erase(it);
}

QtTimerScheduler& QtTimerScheduler::shared() {
    static QtTimerScheduler scheduler;
    return scheduler;
}

} // namespace skelda
