// Work off the event loop: it runs on a pool thread while the loop goes on, the awaiting
// coroutine resumes on the loop's thread, the result comes back without a copy, and a failure
// arrives as the same exception.
#include "services/off_loop.h"
#include "support/task_wait.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>

namespace {

struct Seen {
    QThread* worker = nullptr;
    QThread* resumedOn = nullptr;
    int ticksMeanwhile = 0;
    std::unique_ptr<int> value;
};

// The work waits until the loop has ticked a few times: it can only end if the loop ran on.
QCoro::Task<Seen> runWhileTheLoopTicks() {
    Seen seen;
    QTimer timer;
    std::atomic<int> ticks{0};
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);
    // A result that cannot be copied: it can only come back moved.
    // Named first: a closure made inside a co_await expression is destroyed twice by the
    // compiler in use.
    auto work = [&ticks, &seen] {
        seen.worker = QThread::currentThread();
        while (ticks < 3) QThread::msleep(1);
        return std::make_unique<int>(7);
    };
    seen.value = co_await off_loop::run(work);
    seen.resumedOn = QThread::currentThread();
    seen.ticksMeanwhile = ticks;
    co_return seen;
}

TEST(OffLoop, RunsOnAWorkerWhileTheLoopGoesOn) {
    const Seen seen = QCoro::waitFor(runWhileTheLoopTicks());
    ASSERT_NE(seen.value, nullptr);
    EXPECT_EQ(*seen.value, 7);
    EXPECT_NE(seen.worker, QCoreApplication::instance()->thread());
    EXPECT_EQ(seen.resumedOn, QCoreApplication::instance()->thread());
    EXPECT_GE(seen.ticksMeanwhile, 3);
}

TEST(OffLoop, AFailureReachesTheAwaiter) {
    EXPECT_EQ(task_wait::failureOf(off_loop::run([]() -> int { throw std::runtime_error("cannot write config"); })),
              "cannot write config");
    EXPECT_EQ(task_wait::failureOf(off_loop::run([] { throw std::runtime_error("no room"); })), "no room");
    bool ran = false;
    EXPECT_EQ(task_wait::failureOf(off_loop::run([&ran] { ran = true; })), "<no failure>");
    EXPECT_TRUE(ran);
}

}  // namespace
