// The shared pull-to-refresh header: how a pull moves through its phases, when the page's
// refresh runs, how long an outcome shows, and which load counts as the last update.
#include "components/pull_refresh.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace std::chrono_literals;

// One pull after another on one header, each step checked as it leaves the header.
TEST(PullRefreshHeader, PhasesRefreshesAndOutcomes) {
    ManualClock clock;
    int refreshes = 0;
    PullRefresh pull([&] { ++refreshes; });
    const qreal at = PullRefresh::kThreshold;
    struct Step {
        const char* what;
        std::function<void()> act;
        PullRefresh::Phase phase;
        const char* key;
        int refreshes;
        const char* lastUpdate;
    } steps[] = {
        {"pulled a little", [&] { pull.drag(20); }, PullRefresh::Pulling, "common.pull_refresh", 0, ""},
        {"pulled to the threshold", [&] { pull.drag(at); }, PullRefresh::Armed, "common.release_refresh", 0, ""},
        {"back under it", [&] { pull.drag(40); }, PullRefresh::Pulling, "common.pull_refresh", 0, ""},
        {"back to the top", [&] { pull.drag(0); }, PullRefresh::Idle, "common.pull_refresh", 0, ""},
        {"a short pull let go",
         [&] {
             pull.drag(30);
             pull.release();
         },
         PullRefresh::Idle, "common.pull_refresh", 0, ""},
        {"let go past the threshold",
         [&] {
             pull.drag(at + 1);
             pull.release();
         },
         PullRefresh::Refreshing, "common.refreshing", 1, ""},
        {"pulled again while it runs",
         [&] {
             pull.drag(200);
             pull.release();
         },
         PullRefresh::Refreshing, "common.refreshing", 1, ""},
        {"the load succeeds", [&] { pull.finished(true); }, PullRefresh::Done, "common.refresh_done", 1, "21:00"},
        {"pulled while the outcome shows",
         [&] {
             pull.drag(200);
             pull.release();
         },
         PullRefresh::Done, "common.refresh_done", 1, "21:00"},
        {"just before the outcome's time",
         [&] { clock.advance(std::chrono::milliseconds(PullRefresh::kResultMs) - 1ms); }, PullRefresh::Done,
         "common.refresh_done", 1, "21:00"},
        {"the outcome's time is up", [&] { clock.advance(1ms); }, PullRefresh::Idle, "common.pull_refresh", 1, "21:00"},
        // A load the page started itself (first load, retry) moves the last update, not the phase.
        {"a load without a pull",
         [&] {
             clock.advance(2min);
             pull.finished(true);
         },
         PullRefresh::Idle, "common.pull_refresh", 1, "21:02"},
        {"a refresh that fails",
         [&] {
             clock.advance(5min);
             pull.drag(at);
             pull.release();
             pull.finished(false);
         },
         PullRefresh::Failed, "common.refresh_failed", 2, "21:02"},
        {"after the failure", [&] { clock.advance(std::chrono::milliseconds(PullRefresh::kResultMs)); },
         PullRefresh::Idle, "common.pull_refresh", 2, "21:02"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_EQ(pull.phase(), s.phase);
        EXPECT_EQ(pull.textKey(), QString::fromLatin1(s.key));
        EXPECT_EQ(refreshes, s.refreshes);
        EXPECT_EQ(pull.lastUpdate(), QString::fromLatin1(s.lastUpdate));
        const bool holding =
            s.phase == PullRefresh::Refreshing || s.phase == PullRefresh::Done || s.phase == PullRefresh::Failed;
        EXPECT_EQ(pull.holding(), holding);
    }
}

// The desktop's pull: wheel steps past the top, let go once the wheel has rested.
TEST(PullRefreshHeader, WheelPullsAndRestingReleases) {
    ManualClock clock;
    int refreshes = 0;
    PullRefresh pull([&] { ++refreshes; });
    const auto rest = std::chrono::milliseconds(PullRefresh::kWheelSettleMs);
    struct Step {
        const char* what;
        std::function<void()> act;
        PullRefresh::Phase phase;
        qreal wheelPull;
        int refreshes;
    } steps[] = {
        {"one notch", [&] { pull.wheel(120, 0); }, PullRefresh::Pulling, 40, 0},
        {"resting after one notch", [&] { clock.advance(rest); }, PullRefresh::Idle, 0, 0},
        {"a notch up and one down",
         [&] {
             pull.wheel(120, 0);
             pull.wheel(-120, 0);
         },
         PullRefresh::Idle, 0, 0},
        {"nothing let go later", [&] { clock.advance(rest); }, PullRefresh::Idle, 0, 0},
        {"a wheel down at rest", [&] { pull.wheel(-360, 0); }, PullRefresh::Idle, 0, 0},
        // A touchpad's pixels count as they come, and win over its angle.
        {"touchpad pixels",
         [&] {
             pull.wheel(999, 30);
             pull.wheel(0, 30);
         },
         PullRefresh::Pulling, 60, 0},
        {"past the threshold", [&] { pull.wheel(0, 15); }, PullRefresh::Armed, 75, 0},
        {"no further than the cap", [&] { pull.wheel(1200, 0); }, PullRefresh::Armed, PullRefresh::kWheelMaxPull, 0},
        {"still turning",
         [&] {
             clock.advance(rest - std::chrono::milliseconds(1));
             pull.wheel(120, 0);
         },
         PullRefresh::Armed, PullRefresh::kWheelMaxPull, 0},
        {"the wheel rests", [&] { clock.advance(rest); }, PullRefresh::Refreshing, 0, 1},
        {"turned while it refreshes",
         [&] {
             pull.wheel(240, 0);
             clock.advance(rest);
         },
         PullRefresh::Refreshing, 0, 1},
        {"the outcome",
         [&] {
             pull.finished(true);
             pull.wheel(240, 0);
         },
         PullRefresh::Done, 0, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_EQ(pull.phase(), s.phase);
        EXPECT_EQ(pull.wheelPull(), s.wheelPull);
        EXPECT_EQ(refreshes, s.refreshes);
    }
}

}  // namespace
