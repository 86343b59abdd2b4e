#include "platform/MainThreadMailbox.h"

#include <QThread>
#include <utility>

namespace skelda {

std::shared_ptr<MainThreadMailbox> MainThreadMailbox::make() {
    return std::shared_ptr<MainThreadMailbox>(new MainThreadMailbox, [](MainThreadMailbox* mailbox) {
        if (mailbox->thread() == QThread::currentThread()) {
            delete mailbox;
        } else {
            mailbox->deleteLater();
        }
    });
}

void MainThreadMailbox::post(std::function<void()> job) {
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        if (drainScheduled_) {
            return;
        }
        drainScheduled_ = true;
    }
    // By name, so the queued call carries no data of ours across threads; the jobs go through the lock.
    QMetaObject::invokeMethod(this, "drain", Qt::QueuedConnection);
}

void MainThreadMailbox::drain() {
    for (int ran = 0; ran < maximumBatch; ++ran) {
        std::function<void()> job;
        {
            const std::lock_guard lock(mutex_);
            if (jobs_.empty()) {
                drainScheduled_ = false;
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
    // More are waiting: the rest of this turn belongs to the thread's other events.
    QMetaObject::invokeMethod(this, "drain", Qt::QueuedConnection);
}

} // namespace skelda
