#include "platform/stream/FrameProcessor.h"

#include <QPointer>
#include <QSocketNotifier>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <pthread.h>
#include <sys/eventfd.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace skelda {

// The worker and the owning thread meet only in `mutex`-guarded queues and an eventfd that wakes
// the owner's event loop. Nothing crosses threads through Qt's event queue, so every hand-over
// is ordered by a lock the thread sanitizer can see.
struct FrameProcessor::Impl {
    struct Job {
        QByteArray message;
        std::uint64_t nowUnixMs = 0;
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
            handOver();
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
        handOver();
        notifier.reset();
        ::close(wakeFd);
    }

    void run() {
        ::pthread_setname_np(::pthread_self(), "skelda-frames");
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || !inbox.empty(); });
                if (stopping) {
                    return;
                }
                job = std::move(inbox.front());
                inbox.pop_front();
            }
            Outcome outcome = runStep(job);
            {
                const std::lock_guard lock(mutex);
                outbox.push_back(std::move(outcome));
            }
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto n = ::write(wakeFd, &one, sizeof one);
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

    // Owner thread: turns every finished outcome into a queued call on its receiver. User code
    // never runs from here, so a completion may destroy the processor freely.
    void handOver() {
        std::deque<Outcome> ready;
        {
            const std::lock_guard lock(mutex);
            ready.swap(outbox);
        }
        for (Outcome& outcome : ready) {
            Pending next = std::move(pending.front());
            pending.pop_front();
            if (next.receiver.isNull()) {
                continue;
            }
            QMetaObject::invokeMethod(
                next.receiver.data(),
                [completion = std::move(next.completion), result = std::move(outcome)]() mutable {
                    completion(std::move(result));
                },
                Qt::QueuedConnection);
        }
    }

    Step step; // worker only

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> inbox;      // guarded by mutex
    std::deque<Outcome> outbox; // guarded by mutex
    bool stopping = false;      // guarded by mutex

    std::deque<Pending> pending; // owner only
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
