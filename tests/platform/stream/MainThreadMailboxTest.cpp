// The main-thread mailbox: order across threads, and a bounded batch per turn of the event loop.

#include "platform/stream/MainThreadMailbox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace skelda {
namespace {

bool spinUntil(const std::function<bool()>& condition, int timeoutMs = 10'000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

TEST(MainThreadMailboxTest, RunsJobsFromAnotherThreadInPostingOrderOnItsOwnThread) {
    auto mailbox = MainThreadMailbox::make();
    std::vector<int> ran;
    std::vector<bool> onOwnThread;
    std::thread producer([&] {
        for (int i = 0; i < 500; ++i) {
            mailbox->post([&, i] {
                ran.push_back(i);
                onOwnThread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
            });
        }
    });
    producer.join();
    ASSERT_TRUE(spinUntil([&] { return ran.size() == 500; }));
    for (int i = 0; i < 500; ++i) {
        ASSERT_EQ(ran[static_cast<std::size_t>(i)], i);
    }
    EXPECT_EQ(std::count(onOwnThread.begin(), onOwnThread.end(), false), 0);
}

TEST(MainThreadMailboxTest, AProducerThatNeverStopsLeavesTheTimersTheirTurn) {
    // Each job posts the next one: a drain that ran until the queue is empty would never return.
    auto mailbox = MainThreadMailbox::make();
    constexpr int limit = 1'000'000;
    int ran = 0;
    std::function<void()> job = [&] {
        if (++ran < limit) {
            mailbox->post(job);
        }
    };
    mailbox->post(job);
    bool timerRan = false;
    QTimer::singleShot(0, [&] { timerRan = true; });
    ASSERT_TRUE(spinUntil([&] { return timerRan || ran >= limit; }));
    EXPECT_TRUE(timerRan);
    EXPECT_LT(ran, limit);
}

} // namespace
} // namespace skelda
