// The pull-to-refresh header: what it says through a pull, a release and the refresh's end.
#include "components/pull_refresh_controller.h"

#include "support/manual_clock.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

TEST(PullRefresh, PhasesOfAPull) {
    ManualClock clock;
    PullRefreshController pull;
    QSignalSpy asked(&pull, &PullRefreshController::refreshRequested);
    EXPECT_EQ(pull.textKey(), "");

    // Let go before the threshold: nothing happens.
    pull.pull(20);
    EXPECT_EQ(pull.textKey(), "common.pull_refresh");
    pull.release();
    EXPECT_EQ(pull.phase(), PullRefreshController::Idle);
    EXPECT_EQ(asked.count(), 0);

    // Far enough, then back up: only a pull again.
    pull.pull(PullRefreshController::kThreshold);
    EXPECT_EQ(pull.textKey(), "common.release_refresh");
    pull.pull(10);
    EXPECT_EQ(pull.textKey(), "common.pull_refresh");
    pull.pull(100);
    pull.release();
    EXPECT_EQ(pull.textKey(), "common.refreshing");
    EXPECT_EQ(asked.count(), 1);
    pull.pull(200);  // pulling during the refresh asks nothing more
    pull.release();
    EXPECT_EQ(asked.count(), 1);
    EXPECT_EQ(pull.lastUpdate(), "");

    clock.advance(std::chrono::minutes(3));
    pull.finish(true);
    EXPECT_EQ(pull.textKey(), "common.refresh_done");
    EXPECT_EQ(pull.lastUpdate(), "21:03");
    clock.advance(std::chrono::milliseconds(PullRefreshController::kResultMs));
    EXPECT_EQ(pull.phase(), PullRefreshController::Idle);

    pull.pull(100);
    pull.release();
    pull.finish(false);
    EXPECT_EQ(pull.textKey(), "common.refresh_failed");
    pull.finish(true);  // a second end changes nothing
    EXPECT_EQ(pull.textKey(), "common.refresh_failed");
}

}  // namespace
