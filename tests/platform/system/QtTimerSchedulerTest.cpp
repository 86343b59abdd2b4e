// The main thread's timer scheduler on a real event loop: each job once, in deadline order; a
// cancelled job never runs; handles are never reused, so a stale one cancels nothing.

#include "platform/system/Clocks.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace skelda {
namespace {

using namespace std::chrono_literals;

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

TEST(QtTimerSchedulerTest, RunsEachJobOnceInDeadlineOrderAndNeverACancelledOne) {
    QtTimerScheduler scheduler;
    std::vector<std::string> ran;
    scheduler.schedule(30ms, [&] { ran.push_back("late"); });
    const auto cancelled = scheduler.schedule(10ms, [&] { ran.push_back("cancelled"); });
    scheduler.schedule(-5ms, [&] { ran.push_back("due"); }); // past deadlines run at once
    scheduler.schedule(15ms, [&] { ran.push_back("middle"); });
    scheduler.cancel(cancelled);
    ASSERT_TRUE(spinUntil([&] { return ran.size() == 3; }));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(ran, (std::vector<std::string>{"due", "middle", "late"}));
}

TEST(QtTimerSchedulerTest, AJobMayReArmAndCancelAndAStaleHandleCancelsNothing) {
    // The stream re-arms its frame expiry from inside the job of another timer.
    QtTimerScheduler scheduler;
    std::vector<std::string> ran;
    TimerScheduler::Handle expiry = scheduler.schedule(20ms, [&] { ran.push_back("first expiry"); });
    const auto fired = scheduler.schedule(0ms, [&] {
        ran.push_back("frame");
        scheduler.cancel(expiry);
        expiry = scheduler.schedule(1ms, [&] { ran.push_back("second expiry"); });
    });
    ASSERT_TRUE(spinUntil([&] { return ran.size() == 2; }));
    const auto latest = scheduler.schedule(5ms, [&] { ran.push_back("latest"); });
    scheduler.cancel(fired);  // already ran: its handle names no timer any more
    scheduler.cancel(expiry); // so does this one
    scheduler.cancel(latest + 1000);
    ASSERT_TRUE(spinUntil([&] { return ran.size() == 3; }));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 40);
    EXPECT_EQ(ran, (std::vector<std::string>{"frame", "second expiry", "latest"}));
}

} // namespace
} // namespace skelda
