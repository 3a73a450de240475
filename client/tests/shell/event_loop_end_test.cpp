// The event loop may end without the client asking (Qt quits it on its own at the end of the
// desktop session): what main does then. The clean exit runs to its end before main goes on,
// once, and never when the client itself chose to end without one.
#include "platform/clock.h"
#include "services/app_exit.h"
#include "shell/exit_signals.h"
#include "support/task_wait.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

class EventLoopEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed once per process, as the client does; each case gets a fresh state.
        static bool installed = false;
        if (!installed) {
            installed = true;
            // The start-up's own clean exit: the clean-up, then the end of the process.
            exit_signals::installSessionEnd([]() -> QCoro::Task<void> {
                co_await app_exit::cleanUp();
                app_exit::endProcess(0);
            });
        }
        exit_signals::resetForTesting();
        app_exit::resetForTesting();
        engineRuns = 0;
        engineEnds = 0;
        ended.clear();
        app_exit::setProcessEnd([this](int code) { ended.push_back(code); });
        // An engine clean-up that takes a few turns of the event loop.
        app_exit::setEngineShutdown([this]() -> QCoro::Task<void> {
            ++engineRuns;
            co_await app_clock::sleep(std::chrono::milliseconds(30));
            co_await app_clock::sleep(std::chrono::milliseconds(30));
            ++engineEnds;
        });
    }
    void TearDown() override {
        app_exit::setProcessEnd(nullptr);
        app_exit::setEngineShutdown(nullptr);
        app_exit::resetForTesting();
        exit_signals::resetForTesting();
    }

    int engineRuns = 0;
    int engineEnds = 0;
    std::vector<int> ended;
};

TEST_F(EventLoopEnd, TheCleanExitRunsToItsEndUnlessTheClientEndedOnPurpose) {
    // The tray's quit: the clean-up, then the end.
    const auto trayQuit = []() -> QCoro::Task<void> {
        co_await app_exit::cleanUp();
        app_exit::endProcess(0);
    };
    struct Case {
        std::string what;
        std::function<void()> before;
        int engineRuns;
        std::vector<int> ended;
    } cases[] = {
        {"Qt ended the loop: the clean exit runs now", [] {}, 1, {0}},
        {"Qt ended the loop during the tray's quit: its clean exit is waited for",
         [&] { trayQuit(); },  // still running when the loop ends
         1,
         {0, 0}},
        {"the tray's quit had ended", [&] { task_wait::run(trayQuit()); }, 1, {0}},
        {"the error screen's close: no clean exit", [] { app_exit::endProcess(0); }, 0, {0}},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        c.before();
        EXPECT_EQ(exit_signals::afterEventLoop(3), 3) << c.what;
        EXPECT_EQ(engineRuns, c.engineRuns) << c.what;
        EXPECT_EQ(engineEnds, c.engineRuns) << c.what << ": an engine clean-up cut short";
        EXPECT_EQ(ended, c.ended) << c.what;
    }
}

}  // namespace
