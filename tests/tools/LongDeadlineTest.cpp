// The monitor's deadline, on a real event loop with a short longest step so that crossing the
// step limit takes milliseconds instead of weeks.

#include "tools/LongDeadline.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

namespace skelda::tools {
namespace {

using std::chrono::milliseconds;

// Runs the event loop until `done` or `limit` has passed.
void runUntil(const bool& done, milliseconds limit) {
    QElapsedTimer clock;
    clock.start();
    while (!done && clock.elapsed() < limit.count()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
}

TEST(LongDeadlineTest, ADeadlineLongerThanOneStepIsReArmedUntilItHasPassed) {
    int calls = 0;
    bool done = false;
    QElapsedTimer clock;
    clock.start();
    LongDeadline deadline(
        milliseconds(120), [&] { ++calls, done = true; }, nullptr, milliseconds(25));
    runUntil(done, milliseconds(5'000));
    ASSERT_EQ(calls, 1);
    EXPECT_GE(clock.elapsed(), 120);
    EXPECT_GE(deadline.steps(), 5); // 120 ms in steps of at most 25 ms
    // Once expired it stays quiet.
    bool never = false;
    runUntil(never, milliseconds(60));
    EXPECT_EQ(calls, 1);
}

TEST(LongDeadlineTest, NoStepIsLongerThanQTimerCanHold) {
    // 2^32 + 4 ms wraps to 4 ms in QTimer's int: the first arm must be clamped, not truncated.
    bool fired = false;
    LongDeadline deadline(milliseconds(4'294'967'300LL), [&] { fired = true; });
    EXPECT_EQ(deadline.steps(), 1);
    bool never = false;
    runUntil(never, milliseconds(100));
    EXPECT_FALSE(fired);
    static_assert(LongDeadline::longestTimerStep.count() == std::numeric_limits<int>::max());
}

TEST(LongDeadlineTest, DestroyedBeforeItExpiresItNeverCalls) {
    bool fired = false;
    {
        LongDeadline deadline(milliseconds(20), [&] { fired = true; });
    }
    bool never = false;
    runUntil(never, milliseconds(80));
    EXPECT_FALSE(fired);
}

} // namespace
} // namespace skelda::tools

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
