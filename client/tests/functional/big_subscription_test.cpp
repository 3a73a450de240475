// A huge subscription reaches the running client: 100,000 links in one download. The client
// reads them, builds and writes the core's configuration off the window's event loop and
// restarts the core on it; what it keeps stays within the bounds. How long the window is held
// meanwhile is a figure of bench_big_subscription, since a loaded machine stretches every gap.
#include "functional/client_fixture.h"

#include "screens/dash/home/home_page_state.h"
#include "screens/dash/home/home_subscribe.h"
#include "services/singbox/singbox_service.h"
#include "services/singbox/subscription_reader.h"
#include "support/off_loop_work.h"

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

    const test_support::OffLoopWork work;
    // The subscription card's refresh, as the user taps it.
    home->subscribeCard()->refresh();
    ASSERT_TRUE(waitUntil(
        [&] {
            return coreEvents("start") > startsBefore && home->connection().connected() &&
                   !home->connection().starting();
        },
        90000))
        << logLines(QStringLiteral("[Home]")).join('\n').toStdString();
    EXPECT_EQ(work.offLoopRuns(subscription_reader::kReadWork), 1);
    EXPECT_EQ(work.offLoopRuns(SingboxService::kBuildWork), 1);
    // The check copy, then the sealed file with the plain copy.
    EXPECT_EQ(work.offLoopRuns(SingboxService::kWriteWork), 2);

    EXPECT_EQ(home->connection().nodeCount(), 5000);
    EXPECT_EQ(logLines(QStringLiteral("[SingboxSubscription] the subscription holds more than 5000 nodes")).size(), 1);
}

}  // namespace
}  // namespace functional
