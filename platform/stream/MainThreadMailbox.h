#pragma once

// Jobs posted from any thread, run one at a time in posting order on the thread the mailbox lives
// on, at most `maximumBatch` per turn of its event loop, so that a fast producer cannot starve the
// thread's timers and screen. The jobs go through a std::mutex and the wake-up through an eventfd
// watched on the mailbox's thread, so nothing of Qt's is touched on the posting thread and
// ThreadSanitizer sees the whole hand-off (QtCore's own event queue allocates its events there and
// synchronises with futexes it cannot see; a posting thread that is never joined, as a camera
// driver's, then shows as a race). Hold it by std::shared_ptr from make(): the last owner may let
// go on any thread, and the mailbox is then deleted on its own thread.

#include <QObject>
#include <QSocketNotifier>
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

    ~MainThreadMailbox() override;

private:
    MainThreadMailbox();
    void drain();
    void wake();

    int wakeFd_ = -1;
    std::unique_ptr<QSocketNotifier> wakeNotifier_;
    std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;
    bool drainScheduled_ = false;
};

} // namespace skelda
