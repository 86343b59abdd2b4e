#pragma once

// SIGINT and SIGTERM delivered to the event loop: while an InterruptSignals lives, either signal
// calls onInterrupt on the main thread (through a socket pair, the one thing a handler may do);
// when it goes, both signals get their default action back.

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace skelda::tools {

class InterruptSignals {
public:
    // context: onInterrupt is not called once it is destroyed.
    InterruptSignals(QObject* context, std::function<void()> onInterrupt);
    ~InterruptSignals();

    InterruptSignals(const InterruptSignals&) = delete;
    InterruptSignals& operator=(const InterruptSignals&) = delete;

private:
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace skelda::tools
