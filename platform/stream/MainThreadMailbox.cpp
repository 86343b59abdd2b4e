/*
 * Queues jobs under a mutex and runs them from a notifier on the mailbox's thread. A post wakes
 * that thread only if no drain is already due, and a drain that fills its batch wakes it again.
 */
#include "platform/stream/MainThreadMailbox.h"

#include <QThread>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

namespace skelda {

std::shared_ptr<MainThreadMailbox> MainThreadMailbox::make() {
    return std::shared_ptr<MainThreadMailbox>(new MainThreadMailbox, [](MainThreadMailbox* mailbox) {
        if (mailbox->thread() == QThread::currentThread()) {
            delete mailbox;
        } else {
            // Deletion is left to the event loop of the mailbox's thread, where its notifier
            // lives.
            mailbox->deleteLater();
        }
    });
}

MainThreadMailbox::MainThreadMailbox() : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (wakeFd_ >= 0) {
        wakeNotifier_ = std::make_unique<QSocketNotifier>(wakeFd_, QSocketNotifier::Read);
        connect(wakeNotifier_.get(), &QSocketNotifier::activated, this, &MainThreadMailbox::drain);
    }
}

MainThreadMailbox::~MainThreadMailbox() {
    // The notifier must stop watching the descriptor before it is closed.
    wakeNotifier_.reset();
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
    }
}

void MainThreadMailbox::post(std::function<void()> job) {
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        // The drain already due checks the queue under this lock, so it will find the job.
        if (drainScheduled_) {
            return;
        }
        drainScheduled_ = true;
    }
    wake();
}

void MainThreadMailbox::wake() {
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
    } else {
        // No eventfd (descriptors exhausted): Qt's own queue still delivers.
        QMetaObject::invokeMethod(this, &MainThreadMailbox::drain, Qt::QueuedConnection);
    }
}

void MainThreadMailbox::drain() {
    if (wakeFd_ >= 0) {
        std::uint64_t count = 0;
        // Resets the counter; otherwise the notifier would keep firing.
        [[maybe_unused]] const auto read = ::read(wakeFd_, &count, sizeof count);
    }
    // With 150 jobs waiting, three turns run 64, 64 and 22.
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
        // Runs unlocked, so a job may itself post.
        job();
    }
    // More are waiting: the rest of this turn belongs to the thread's other events.
    wake();
}

} // namespace skelda
