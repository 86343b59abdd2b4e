#include "platform/stream/FrameProcessor.h"

#include <QPointer>
#include <QSocketNotifier>
#include <condition_variable>
#include <deque>
#include <exception>
#include <iterator>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sys/eventfd.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace skelda {

// The worker and the owning thread meet only in `mutex`-guarded queues and an eventfd that wakes
// the owner's event loop. Nothing crosses threads through Qt's event queue, so every hand-over
// is ordered by a lock the thread sanitizer can see.
//
// The owner is woken once for whatever the worker finishes until it next drains the results, and
// each result goes to its completion straight from that wake-up: no queued call and no second
// turn of the event loop between a result and its receiver.
struct FrameProcessor::Impl {
    struct Job {
        QByteArray message;
        std::uint64_t nowUnixMs = 0;
    };
    struct Finished {
        Outcome outcome;
        QByteArray spent;
    };
    // Owner-side record of one submission, matched in order with the worker's outcomes.
    struct Pending {
        QPointer<QObject> receiver;
        Completion completion;
    };

    explicit Impl(Step s) : step(std::move(s)) {
        wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wakeFd < 0) {
            throw std::system_error(errno, std::generic_category(), "eventfd");
        }
        notifier = std::make_unique<QSocketNotifier>(wakeFd, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [this] {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto n = ::read(wakeFd, &count, sizeof count);
            deliver();
        });
        worker = std::thread([this] { run(); });
    }

    ~Impl() {
        {
            const std::lock_guard lock(mutex);
            stopping = true;
            inbox.clear();
        }
        wake.notify_all();
        worker.join();
        // User code never runs from a destructor: what is left goes out as queued calls.
        queueRemaining();
        if (delivering != nullptr) {
            // Destroyed by a completion that deliver() called: it must touch nothing more, and
            // the notifier whose signal is running is let go once that signal has returned.
            *delivering = true;
            QObject::disconnect(notifier.get(), nullptr, nullptr, nullptr);
            notifier->setEnabled(false);
            notifier.release()->deleteLater();
        } else {
            notifier.reset();
        }
        ::close(wakeFd);
    }

    void run() {
        ::pthread_setname_np(::pthread_self(), "skelda-frames");
        std::optional<Outcome> finished;
        QByteArray spent;
        for (;;) {
            Job job;
            bool signal = false;
            {
                std::unique_lock lock(mutex);
                if (finished) {
                    // Published and the next job taken under one lock: one a message, not two.
                    outbox.push_back({std::move(*finished), std::move(spent)});
                    finished.reset();
                    signal = !ownerSignalled;
                    ownerSignalled = true;
                }
                if (inbox.empty() && !stopping) {
                    if (signal) {
                        lock.unlock();
                        signalOwner();
                        signal = false;
                        lock.lock();
                    }
                    wake.wait(lock, [this] { return stopping || !inbox.empty(); });
                }
                if (stopping) {
                    return;
                }
                job = std::move(inbox.front());
                inbox.pop_front();
            }
            if (signal) {
                signalOwner();
            }
            finished.emplace(runStep(job));
            spent = std::move(job.message);
        }
    }

    Outcome runStep(const Job& job) {
        try {
            auto result =
                step(std::string_view(job.message.constData(), static_cast<std::size_t>(job.message.size())),
                     job.nowUnixMs);
            if (result) {
                return std::move(*result);
            }
            return unexpected(Failure{std::move(result.error())});
        } catch (...) {
            return unexpected(Failure{std::nullopt});
        }
    }

    void signalOwner() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(wakeFd, &one, sizeof one);
    }

    // Owner thread, woken by the worker: hands each finished outcome to its completion, in order.
    // A completion may destroy the processor; outcomes taken from the outbox wait in `ready`.
    void deliver() {
        bool destroyed = false;
        bool* const outer = std::exchange(delivering, &destroyed);
        for (int delivered = 0; delivered < maximumBatch; ++delivered) {
            if (readyNext == ready.size()) {
                ready.clear();
                readyNext = 0;
                // All that is finished at once: one lock, and the two vectors trade places
                // without a copy or an allocation.
                const std::lock_guard lock(mutex);
                if (outbox.empty()) {
                    ownerSignalled = false;
                    delivering = outer;
                    return;
                }
                ready.swap(outbox);
            }
            Finished& finished = ready[readyNext++];
            Outcome outcome = std::move(finished.outcome);
            finished.spent = QByteArray(); // freed here, by the thread whose allocator made it
            Pending next = std::move(pending.front());
            pending.pop_front();
            if (next.receiver.isNull()) {
                continue;
            }
            next.completion(std::move(outcome));
            if (destroyed) {
                if (outer != nullptr) {
                    *outer = true;
                }
                return;
            }
        }
        delivering = outer;
        // More are waiting: the rest of this turn belongs to the thread's other events.
        signalOwner();
    }

    // Owner thread: every finished outcome becomes a queued call on its receiver.
    void queueRemaining() {
        {
            const std::lock_guard lock(mutex);
            std::move(outbox.begin(), outbox.end(), std::back_inserter(ready));
            outbox.clear();
        }
        for (; readyNext < ready.size(); ++readyNext) {
            Pending next = std::move(pending.front());
            pending.pop_front();
            if (next.receiver.isNull()) {
                continue;
            }
            QMetaObject::invokeMethod(
                next.receiver.data(),
                [completion = std::move(next.completion),
                 result = std::move(ready[readyNext].outcome)]() mutable { completion(std::move(result)); },
                Qt::QueuedConnection);
        }
    }

    Step step; // worker only

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> inbox; // guarded by mutex
    // Each outcome with the bytes it was made from, so that the owner frees what its allocator
    // made: freed on the worker, they would contend for the owner's heap lock every message.
    // Vectors rather than deques, whose nodes would hold one such record each: an allocation on
    // the worker and a free on the owner for every message.
    std::vector<Finished> outbox; // guarded by mutex
    bool stopping = false;        // guarded by mutex
    bool ownerSignalled = false;  // guarded by mutex: the eventfd is written and not yet drained

    std::deque<Pending> pending; // owner only
    // Owner only: outcomes taken from the outbox, handed to their completions from readyNext on.
    std::vector<Finished> ready;
    std::size_t readyNext = 0;
    bool* delivering = nullptr; // owner only: set while deliver() runs, to learn of destruction
    int wakeFd = -1;
    std::unique_ptr<QSocketNotifier> notifier; // owner only
    std::thread worker;
};

namespace {
FrameProcessor::Step defaultStep() {
    return [step = FrameProcessingStep()](std::string_view message, std::uint64_t nowUnixMs) mutable {
        return step.process(message, nowUnixMs);
    };
}
} // namespace

FrameProcessor::FrameProcessor() : FrameProcessor(defaultStep()) {}

FrameProcessor::FrameProcessor(Step step) : impl_(std::make_unique<Impl>(std::move(step))) {}

FrameProcessor::~FrameProcessor() = default;

void FrameProcessor::process(QByteArray message, std::uint64_t nowUnixMs, QObject* receiver,
                             Completion completion) {
    impl_->pending.push_back({QPointer<QObject>(receiver), std::move(completion)});
    // The worker must own its bytes alone: a buffer still shared (with the copy Qt WebSockets
    // keeps of a binary message, say) would be released on two threads through a reference count
    // the thread sanitizer cannot see. Unshared bytes, as toUtf8() makes, go over as they are.
    message.detach();
    {
        const std::lock_guard lock(impl_->mutex);
        impl_->inbox.push_back({std::move(message), nowUnixMs});
    }
    impl_->wake.notify_one();
}

} // namespace skelda
