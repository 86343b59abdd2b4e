#pragma once

// Jobs posted from any thread, run one at a time in posting order on the thread the mailbox lives
// on, at most `maximumBatch` per turn of its event loop, so that a fast producer cannot starve the
// thread's timers and screen. The hand-off goes through a std::mutex, so ThreadSanitizer sees it (QtCore's
// own event queue synchronises with futexes it cannot see). Hold it by std::shared_ptr from make(): the last
// owner may let go on any thread, and the mailbox is then deleted on its own thread.

#include <QObject>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace skelda {

class MainThreadMailbox final : public QObject {
    Q_OBJECT

public:
    static constexpr int maximumBatch = 64;

    // A mailbox living on the calling thread.
    static std::shared_ptr<MainThreadMailbox> make();

    // Any thread. Jobs still queued when the mailbox is deleted are dropped unrun.
    void post(std::function<void()> job);

private:
    MainThreadMailbox() = default;
    Q_INVOKABLE void drain();

    std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;
    bool drainScheduled_ = false;
};

} // namespace skelda
