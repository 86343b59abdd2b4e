/*
 * Drives a processor that takes messages on the main thread, runs a step for each on one worker
 * thread, and hands the outcomes back through the main thread's event loop. Some tests run the
 * default step; others pass a lambda to control timing and errors. Outcomes arrive only while
 * events are processed, so a test submits, then calls spinUntil; where nothing may arrive yet, it
 * waits on an atomic instead. Completions run on the main thread and change plain locals, while
 * steps use atomics for what both threads read at once.
 */
#include "platform/stream/FrameProcessor.h"

#include "tests/support/MessageBuilders.h"
#include "tests/support/ValidationErrorPrinting.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace skelda {
namespace {

using namespace std::chrono_literals;

// Processes events until the condition holds, or returns false once the time limit has passed.
// Completions run inside this call. A condition that already holds returns at once, without
// processing any event.
bool spinUntil(const std::function<bool()>& condition, int timeoutMs = 10'000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        // Handles events for at most about 5 ms before the condition and the time limit are
        // checked again.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

QByteArray bytes(const nlohmann::json& message) {
    return QByteArray::fromStdString(messages::serialize(message));
}

TEST(FrameProcessorTest, ProcessesManyMessagesInSubmissionOrderOffTheMainThreadAndAnswersOnIt) {
    // The real step: a guard that sees the envelopes out of order would reject them as replayed.
    constexpr int frames = 400;
    QObject receiver;
    FrameProcessor processor;
    const std::uint64_t now = messages::defaultNowUnixMs;

    std::vector<FrameProcessor::Outcome> outcomes;
    std::vector<bool> onMainThread;
    bool insideProcess = false;
    bool answeredInsideProcess = false;
    // Wraps the call in a flag. A completion that finds the flag set was called from inside
    // process itself instead of later from the event loop.
    auto submit = [&](QByteArray message) {
        insideProcess = true;
        processor.process(std::move(message), now, &receiver, [&](FrameProcessor::Outcome outcome) {
            // Once true it stays true, so a single synchronous answer among the 401 is enough to
            // fail.
            answeredInsideProcess = answeredInsideProcess || insideProcess;
            onMainThread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
            outcomes.push_back(std::move(outcome));
        });
        insideProcess = false;
    };

    // Goes first, because its outcome is the authenticated session that the envelopes belong to.
    // It takes index 0, so the envelope with sequence i must come out at index i.
    submit(bytes(messages::validAcknowledgement({.nowUnixMs = now})));
    for (int i = 1; i <= frames; ++i) {
        submit(bytes(messages::validEnvelope(
            {.nowUnixMs = now, .sequence = static_cast<std::uint64_t>(i), .trackCount = 16})));
    }
    ASSERT_TRUE(spinUntil([&] { return outcomes.size() == frames + 1; }));

    EXPECT_FALSE(answeredInsideProcess);
    EXPECT_EQ(std::count(onMainThread.begin(), onMainThread.end(), false), 0);
    ASSERT_TRUE(outcomes[0].has_value());
    EXPECT_TRUE(std::holds_alternative<NLOSAuthenticatedSession>(*outcomes[0]));
    for (int i = 1; i <= frames; ++i) {
        ASSERT_TRUE(outcomes[static_cast<std::size_t>(i)].has_value()) << "message " << i;
        const auto& frame = std::get<TrackDisplayFrame>(*outcomes[static_cast<std::size_t>(i)]);
        EXPECT_EQ(frame.sequence, static_cast<std::uint64_t>(i));
        EXPECT_EQ(frame.tracks.size(), 16U);
    }
}

TEST(FrameProcessorTest, PassesValidationErrorsThroughAndTurnsExceptionsIntoAFailureOfItsOwn) {
    QObject receiver;
    // This step picks its behaviour from the message text: "throw" raises an exception, anything
    // else is refused as replayed.
    FrameProcessor processor(
        [](std::string_view message, std::uint64_t) -> Expected<ProcessedMessage, NLOSValidationError> {
            if (message == "throw") {
                throw std::runtime_error("boom");
            }
            return unexpected(NLOSValidationError::replayedSequence());
        });
    std::vector<FrameProcessor::Outcome> outcomes;
    // The exception comes first and again last, which shows that the worker survives it and goes
    // on with the queue.
    for (const char* message : {"throw", "reject", "throw"}) {
        processor.process(message, 0, &receiver,
                          [&](FrameProcessor::Outcome o) { outcomes.push_back(std::move(o)); });
    }
    ASSERT_TRUE(spinUntil([&] { return outcomes.size() == 3; }));
    // A failure without a validation error stands for an exception, so callers can tell it from a
    // refused message.
    EXPECT_EQ(outcomes[0], unexpected(FrameProcessor::Failure{std::nullopt}));
    EXPECT_EQ(outcomes[1], unexpected(FrameProcessor::Failure{NLOSValidationError::replayedSequence()}));
    EXPECT_EQ(outcomes[2], unexpected(FrameProcessor::Failure{std::nullopt}));
}

TEST(FrameProcessorTest, StepsNeverOverlapRunOnOneWorkerAndLeaveTheMainThreadFree) {
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<bool> release{false};
    std::vector<std::thread::id> threads; // written by the worker only, read after it is done
    QObject receiver;
    auto processor = std::make_unique<FrameProcessor>(
        [&](std::string_view, std::uint64_t) -> Expected<ProcessedMessage, NLOSValidationError> {
            // fetch_add returns the value before the addition, so anything but 0 means another
            // step is still inside.
            if (inside.fetch_add(1) != 0) {
                overlapped = true;
            }
            threads.push_back(std::this_thread::get_id());
            // Holds the first step until the test releases it; the other 19 messages wait in the
            // queue meanwhile.
            while (!release.load()) {
                std::this_thread::sleep_for(1ms);
            }
            inside.fetch_sub(1);
            return unexpected(NLOSValidationError::staleFrame());
        });
    int answered = 0;
    for (int i = 0; i < 20; ++i) {
        processor->process("m", 0, &receiver, [&](FrameProcessor::Outcome) { ++answered; });
    }
    // The first step is blocked, yet the main thread's event loop keeps running.
    bool timerRan = false;
    // A zero timer fires on a turn of the event loop, so it can only run if the blocked step does
    // not block the main thread.
    QTimer::singleShot(0, [&] { timerRan = true; });
    ASSERT_TRUE(spinUntil([&] { return timerRan && inside.load() == 1; }));
    EXPECT_EQ(answered, 0);

    release = true;
    ASSERT_TRUE(spinUntil([&] { return answered == 20; }));
    // The vector of thread ids has no lock. Destroying the processor first makes sure that the
    // worker is done with it before it is read.
    processor.reset();
    EXPECT_FALSE(overlapped.load());
    ASSERT_EQ(threads.size(), 20U);
    EXPECT_EQ(std::count(threads.begin(), threads.end(), threads.front()), 20);
    EXPECT_NE(threads.front(), std::this_thread::get_id());
}

TEST(FrameProcessorTest, DestructionDropsQueuedMessagesButStillDeliversTheOneInHand) {
    std::atomic<bool> started{false};
    std::atomic<int> steps{0};
    QObject receiver;
    auto processor = std::make_unique<FrameProcessor>(
        [&](std::string_view message, std::uint64_t) -> Expected<ProcessedMessage, NLOSValidationError> {
            ++steps;
            started = true;
            // Keeps the first step busy long enough for the destruction to begin while it is still
            // in hand.
            std::this_thread::sleep_for(50ms);
            return unexpected(NLOSValidationError::invalidField(std::string(message)));
        });
    std::vector<FrameProcessor::Outcome> outcomes;
    for (const char* message : {"first", "second", "third"}) {
        processor->process(message, 0, &receiver,
                           [&](FrameProcessor::Outcome o) { outcomes.push_back(std::move(o)); });
    }
    // Without this wait, the first message could still be queued when the processor goes, and be
    // dropped with the others. It processes no events, so nothing is delivered here.
    while (!started.load()) {
        std::this_thread::yield();
    }
    // Drops "second" and "third" from the queue; the outcome of "first" outlives the processor and
    // arrives by the event loop.
    processor.reset();
    EXPECT_TRUE(outcomes.empty()); // never synchronously from the destructor
    ASSERT_TRUE(spinUntil([&] { return !outcomes.empty(); }));
    // Gives a stray second answer one more chance to arrive before the counts are checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(steps.load(), 1);
    ASSERT_EQ(outcomes.size(), 1U);
    EXPECT_EQ(outcomes[0], unexpected(FrameProcessor::Failure{NLOSValidationError::invalidField("first")}));
}

TEST(FrameProcessorTest, ACompletionMayDestroyItsProcessorAndTheResultsAlreadyComputedStillFollow) {
    std::atomic<int> done{0};
    QObject receiver;
    auto processor = std::make_unique<FrameProcessor>(
        [&](std::string_view message, std::uint64_t) -> Expected<ProcessedMessage, NLOSValidationError> {
            ++done;
            // Puts the message text into the error's field path, so the completions can tell which
            // message they answer.
            return unexpected(NLOSValidationError::invalidField(std::string(message)));
        });
    std::vector<std::string> answered;
    bool insideFirst = false;
    bool nested = false;
    for (const char* message : {"first", "second", "third", "fourth"}) {
        processor->process(message, 0, &receiver, [&](FrameProcessor::Outcome o) {
            // Set only while the destructor runs inside the first completion, so a later answer
            // that sees it was delivered from within the destructor.
            nested = nested || insideFirst;
            answered.push_back(o.error().validationError->fieldPath());
            if (answered.size() == 1) {
                insideFirst = true;
                processor.reset(); // the three other results are ready, or in hand
                insideFirst = false;
            }
        });
    }
    // Waits without processing events, so no completion can run before all four steps have been
    // entered. The count rises before the step returns, so the last result may still be on its way
    // when the processor is destroyed.
    while (done.load() < 4) {
        std::this_thread::yield();
    }
    ASSERT_TRUE(spinUntil([&] { return answered.size() == 4; }));
    EXPECT_EQ(processor, nullptr);
    EXPECT_FALSE(nested); // never from inside the destructor
    EXPECT_EQ(answered, (std::vector<std::string>{"first", "second", "third", "fourth"}));
}

TEST(FrameProcessorTest, ManyResultsReadyAtOnceLeaveTheEventLoopATurnBetweenBatches) {
    // Four batches' worth of results, so that one batch cannot deliver them all.
    constexpr int messages = 4 * FrameProcessor::maximumBatch;
    std::atomic<int> steps{0};
    QObject receiver;
    FrameProcessor processor(
        [&](std::string_view, std::uint64_t) -> Expected<ProcessedMessage, NLOSValidationError> {
            ++steps;
            return unexpected(NLOSValidationError::staleFrame());
        });
    int answered = 0;
    // Stays at -1 until the timer has run, which tells "not yet" from any real count.
    int answeredWhenTheTimerRan = -1;
    for (int i = 0; i < messages; ++i) {
        processor.process("m", 0, &receiver, [&](FrameProcessor::Outcome) {
            if (++answered == 1) {
                // Queued by the first completion, the timer notes how many answers had been given
                // when the event loop reached it.
                QTimer::singleShot(0, [&] { answeredWhenTheTimerRan = answered; });
            }
        });
    }
    // Lets results pile up before the event loop gets a turn; with events processed here, they
    // could trickle out in small groups and prove nothing about batches.
    while (steps.load() < messages) {
        std::this_thread::yield();
    }
    ASSERT_TRUE(spinUntil([&] { return answered == messages && answeredWhenTheTimerRan >= 0; }));
    EXPECT_GE(answeredWhenTheTimerRan, 1);
    // If all results were delivered in one go, the timer would see the full count. A lower one
    // shows that the loop had a turn in between.
    EXPECT_LT(answeredWhenTheTimerRan, messages);
}

TEST(FrameProcessorTest, AnswersNothingOnceTheReceiverIsGone) {
    FrameProcessor processor;
    auto receiver = std::make_unique<QObject>();
    int answered = 0;
    processor.process("{}", 0, receiver.get(), [&](FrameProcessor::Outcome) { ++answered; });
    // No events have been processed since the message was submitted, so its answer cannot have
    // been delivered before the receiver goes.
    receiver.reset();
    // Submitted second and answered in order, so once the witness has its answer, one for the
    // first message would have come already.
    QObject witness;
    bool witnessAnswered = false;
    processor.process("{}", 0, &witness, [&](FrameProcessor::Outcome) { witnessAnswered = true; });
    ASSERT_TRUE(spinUntil([&] { return witnessAnswered; }));
    EXPECT_EQ(answered, 0);
}

TEST(FrameProcessorTest, TheWorkerReadsBytesItOwnsAloneEvenWhenTheCallerKeepsACopy) {
    // Qt WebSockets keeps its own reference to a binary message it hands out; the worker must not
    // share that buffer, whose reference count it would otherwise drop on another thread.
    QObject receiver;
    // Only the address is kept, for comparison. It is never read through, as the buffer may be
    // gone by then.
    std::atomic<const char*> seen{nullptr};
    FrameProcessor processor([&seen](std::string_view message, std::uint64_t) {
        seen = message.data();
        return Expected<ProcessedMessage, NLOSValidationError>(
            unexpected(NLOSValidationError::malformedEnvelope()));
    });
    const QByteArray kept("{\"binary\":true}");
    QByteArray unshared("{\"text\":true}");
    // Taken before the move, which hands over the buffer itself; constData does not detach it.
    const char* unsharedData = unshared.constData();
    int answered = 0;
    const auto count = [&](FrameProcessor::Outcome) { ++answered; };

    // Passing by copy makes the argument share its buffer with the caller's QByteArray, which is
    // the case where the processor has to make its own copy.
    processor.process(kept, messages::defaultNowUnixMs, &receiver, count);
    ASSERT_TRUE(spinUntil([&] { return answered == 1; }));
    EXPECT_NE(seen.load(), kept.constData()); // a copy of its own

    processor.process(std::move(unshared), messages::defaultNowUnixMs, &receiver, count);
    ASSERT_TRUE(spinUntil([&] { return answered == 2; }));
    EXPECT_EQ(seen.load(), unsharedData); // handed over as it was: no needless copy
}

} // namespace
} // namespace skelda
