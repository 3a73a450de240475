// A huge subscription reaches the running client: 100,000 links in one download. The window's
// event loop keeps answering while the client reads them, builds and writes the core's
// configuration and restarts the core on it; what it keeps stays within the bounds.
#include "functional/client_fixture.h"

#include "screens/dash/home/home_page_state.h"
#include "screens/dash/home/home_subscribe.h"
#include "support/loop_watch.h"

namespace functional {
namespace {

// XBoard's node list names no addresses: the client reads the subscription's links.
class ClientBigSubscriptionEndToEnd : public ClientFixture {
protected:
    testbed::PanelFlavour flavour() const override { return testbed::PanelFlavour::XBoard; }
};

TEST_F(ClientBigSubscriptionEndToEnd, TheWindowAnswersWhileAHundredThousandLinksLoad) {
    startClient();
    signInWithDemo();
    HomePageState* home = waitConnected();
    ASSERT_NE(home, nullptr);
    const int startsBefore = coreEvents("start");

    // About 7 MB, within the download's limit; the panel sends the lines as they are.
    QByteArray body;
    for (int i = 0; i < 100000; ++i)
        body += "trojan://" + m_panel->demoUser().uuid.toUtf8() + "@n" + QByteArray::number(i) +
                ".tovra.test:443?sni=cdn.tovra.test#%E9%A6%99%E6%B8%AF%20" + QByteArray::number(i) + '\n';
    m_panel->state().subscriptionPlain = true;
    m_panel->state().subscriptionLinks = body;

    const test_support::LoopWatch watch;
    // The subscription card's refresh, as the user taps it.
    home->subscribeCard()->refresh();
    ASSERT_TRUE(waitUntil(
        [&] {
            return coreEvents("start") > startsBefore && home->connection().connected() &&
                   !home->connection().starting();
        },
        90000))
        << logLines(QStringLiteral("[Home]")).join('\n').toStdString();
    // A while longer: the node list is read back from the new core meanwhile.
    waitUntil([] { return false; }, 3000);
    // The fault held the loop for seconds; the benchmark, not this case, measures the
    // finer figure, since a loaded machine stretches every gap.
    EXPECT_LT(watch.longestCpuGapMs(), 250.0) << "longest wall gap " << watch.longestWallGapMs() << " ms";
    EXPECT_GT(watch.ticks(), 0);

    EXPECT_EQ(home->connection().nodeCount(), 5000);
    EXPECT_EQ(logLines(QStringLiteral("[SingboxSubscription] the subscription holds more than 5000 nodes")).size(), 1);
}

}  // namespace
}  // namespace functional
