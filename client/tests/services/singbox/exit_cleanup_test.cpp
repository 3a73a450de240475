/*
 * Runs the timed steps of the exit clean-up on real timers and checks their results, the report
 * text and the bounded wait. Delays and limits are set far enough apart that the expected order
 * does not hang on small timing differences.
 */
#include "services/singbox/exit_cleanup.h"

#include "support/task_wait.h"
#include "support/wait.h"

#include <QTimer>

#include <QCoro/QCoroTimer>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace std::chrono_literals;

// The timer lives in the coroutine's frame, so it lasts until the await resumes.
QCoro::Task<void> sleepFor(std::chrono::milliseconds ms) {
    QTimer t;
    t.setSingleShot(true);
    t.start(ms);
    co_await t;
}

TEST(ExitCleanup, StepsRunTogetherAndReportInTheOrderTheyEnded) {
    bool slowFinished = false;
    const auto entries = task_wait::run(exit_cleanup::runTimedSteps({
        {"proxy", 1000ms, []() -> QCoro::Task<void> { co_await sleepFor(100ms); }},
        {"dns", 1000ms, []() -> QCoro::Task<void> { co_return; }},
        {"core", 300ms,
         [&]() -> QCoro::Task<void> {
             // Far past the step's 300 ms limit, so the step is reported as timed out while this
             // operation is still waiting.
             co_await sleepFor(2500ms);
             slowFinished = true;
         }},
        {"fail", 1000ms,
         []() -> QCoro::Task<void> {
             co_await sleepFor(150ms);
             throw std::runtime_error("boom");
         }},
    }));
    // Started together, dns ends at once, proxy after about 100 ms, fail after about 150 ms and
    // core at its 300 ms limit. That gives the order below, which differs from the order they were
    // passed in.
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries[0].name, "dns");
    EXPECT_EQ(entries[1].name, "proxy");
    EXPECT_EQ(entries[2].text().section(' ', 0, 0), "fail");
    EXPECT_TRUE(entries[2].text().endsWith("ms FAILED(boom)"));
    EXPECT_EQ(entries[3].name, "core");
    EXPECT_EQ(entries[3].text(), "core " + QString::number(entries[3].elapsedMs) + "ms FAILED(timed out after 300ms)");
    // Bounded by the slowest limit, not by the overdue operation, which goes on in the
    // background.
    EXPECT_FALSE(slowFinished);
    // The overdue operation writes slowFinished through a reference, so the test must stay until
    // it ends; leaving sooner would let it write to a dead local.
    EXPECT_TRUE(test_support::waitUntil([&] { return slowFinished; }, 30000));
}

TEST(ExitCleanup, ReportFormat) {
    EXPECT_EQ(exit_cleanup::formatReport(850, {{"dns", 0, {}}, {"proxy", 41, {}}, {"core", 806, {}}}),
              "total 850ms (dns 0ms, proxy 41ms, core 806ms)");
    EXPECT_EQ(exit_cleanup::formatReport(4003, {{"core", 4000, QString("timed out after 4000ms")}}),
              "total 4003ms (core 4000ms FAILED(timed out after 4000ms))");
}

TEST(ExitCleanup, WaitBounded) {
    EXPECT_TRUE(
        task_wait::run(exit_cleanup::waitBounded([]() -> QCoro::Task<void> { co_await sleepFor(10ms); }, 500ms)));
    EXPECT_FALSE(
        task_wait::run(exit_cleanup::waitBounded([]() -> QCoro::Task<void> { co_await sleepFor(2s); }, 100ms)));
}

}  // namespace
