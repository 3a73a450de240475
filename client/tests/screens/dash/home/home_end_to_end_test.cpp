// The home screen end to end: the panel simulator on loopback, the real engine with the
// application's wiring and native layer, the core stand-in as the core program, and the
// recording system-proxy layer. Sign in, the home screen fetches, the core runs with every
// node; an unchanged fetch keeps it; a credential reset on the panel reloads it.
#include "connection/connection.h"
#include "models/json_text.h"
#include "screens/dash/home/home_page_state.h"
#include "service/service_standin.h"
#include "services/preferences.h"
#include "services/singbox/singbox_clash_api.h"
#include "services/singbox/singbox_config_builder.h"
#include "services/singbox/singbox_daemon.h"
#include "services/singbox/singbox_service.h"
#include "services/tray_service.h"
#include "shell/engine_wiring.h"
#include "shell/navigator.h"
#include "shell/sheet_presenter.h"
#include "support/fake_system_proxy.h"
#include "support/home_end_to_end_fixture.h"
#include "support/panel_fixture.h"
#include "support/standin_core.h"

#include <QUuid>
#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::ordered_json;

class HomeEndToEndTest : public HomeEndToEndFixture {};

TEST_F(HomeEndToEndTest, SignInFetchRunKeepAndReload) {
    auto& panel = startPanel(testbed::PanelFlavour::V2Board);
    ASSERT_TRUE(activateOn(panel));
    const QString login = QStringLiteral("passport/auth/login");
    const json credentials{{"email", testbed::kDemoEmail}, {"password", testbed::kDemoPassword}};
    const auto data = request::extractData(test_support::waitFor(request::apiClient()->post(login, credentials)));
    ASSERT_TRUE(data);
    test_support::waitFor(request::saveAuthToken(QString::fromStdString((*data)["auth_data"].get<std::string>())));

    // The routing mode chosen in an earlier run.
    Preferences::instance().setString(QStringLiteral("clash_mode"), QStringLiteral("global"));

    Connection homeConnection(m_core);
    HomePageState home(homeConnection);
    homeConnection.open();
    home.initState();
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return home.connection().connected() && home.connection().appliedFingerprint(); }, 20000))
        << logLines(QStringLiteral("[Home]")).join('\n').toStdString();
    EXPECT_TRUE(home.connection().hasPlan());
    ASSERT_FALSE(home.connection().nodes().empty());
    EXPECT_EQ(m_channel->starts, 1);

    // The core runs with every node of the subscription behind its selector, and its mixed
    // inbound answers.
    const int port = m_core.inboundPort();
    EXPECT_TRUE(test_support::portAnswers(quint16(port)));
    const QString selector = QString::fromUtf8(SelectorTag.data(), qsizetype(SelectorTag.size()));
    const auto group = test_support::waitFor(SingboxClashApi::fetchGroupInfo(selector));
    ASSERT_TRUE(group);
    QStringList members;
    for (const auto& m : (*group)["all"]) members << QString::fromStdString(m.get<std::string>());
    for (const QString& tag : SingboxConfigBuilder::nodeTags(home.connection().nodes()))
        EXPECT_TRUE(members.contains(tag)) << tag.toStdString();

    // The core started in the chosen mode.
    const auto clash = test_support::waitFor(SingboxClashApi::fetchClashConfig());
    ASSERT_TRUE(clash);
    EXPECT_EQ((*clash)["mode"], "global");

    // The system proxy switch (the tray's item calls the same) points the proxy at the core.
    test_support::waitFor(homeConnection.toggleHttpProxy());
    EXPECT_TRUE(homeConnection.systemProxy());
    const QString proxySet = QStringLiteral("set 127.0.0.1:%1").arg(port);
    EXPECT_EQ(m_proxy.calls.last(), proxySet);

    // The same nodes again: the core keeps running.
    test_support::waitFor(home.connection().fetchSubscribe());
    EXPECT_EQ(m_channel->starts, 1);
    EXPECT_EQ(m_channel->stops, 0);

    // A credential reset on the panel: every link carries the new one, so the core reloads on
    // the same ports and the proxy is pointed at it again.
    const QString oldUuid = panel.demoUser().uuid;
    panel.demoUser().uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_proxy.calls.clear();
    test_support::waitFor(home.connection().fetchSubscribe());
    EXPECT_EQ(m_channel->starts, 2);
    EXPECT_GE(m_channel->stops, 1);
    EXPECT_EQ(m_core.inboundPort(), port);
    EXPECT_EQ(m_proxy.calls, QStringList({proxySet}));
    EXPECT_TRUE(test_support::waitUntil([&] { return test_support::portAnswers(quint16(port)); }));
    const std::string stored = [&] {
        json all = json::array();
        for (const auto& n : home.connection().nodes()) all.push_back(n.toJson());
        return json_text::dump(all);
    }();
    EXPECT_EQ(stored.find(oldUuid.toStdString()), std::string::npos);
    EXPECT_NE(stored.find(panel.demoUser().uuid.toStdString()), std::string::npos);
}

// Enhanced mode on this platform: with the service stand-in running, the switch stops the
// core, starts the TUN core through the service (no offer shown), points the proxy at the same
// port again, and the selector of the new core is polled; switching back starts the core
// through the native layer once more.
TEST_F(HomeEndToEndTest, EnhancedModeGoesThroughTheServiceAndBack) {
    auto& panel = startPanel(testbed::PanelFlavour::V2Board);
    ASSERT_TRUE(activateOn(panel));
    const QString login = QStringLiteral("passport/auth/login");
    const json credentials{{"email", testbed::kDemoEmail}, {"password", testbed::kDemoPassword}};
    const auto data = request::extractData(test_support::waitFor(request::apiClient()->post(login, credentials)));
    ASSERT_TRUE(data);
    test_support::waitFor(request::saveAuthToken(QString::fromStdString((*data)["auth_data"].get<std::string>())));

    Connection homeConnection(m_core);
    HomePageState home(homeConnection);
    homeConnection.open();
    home.initState();
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return home.connection().connected() && home.connection().appliedFingerprint(); }, 20000));
    const int port = m_core.inboundPort();
    const QString proxySet = QStringLiteral("set 127.0.0.1:%1").arg(port);
    test_support::waitFor(home.connection().toggleHttpProxy());
    EXPECT_EQ(m_proxy.calls.last(), proxySet);

    testbed::ServiceStandIn service(m_appDir.file(QStringLiteral("programdata")) + QStringLiteral("/") +
                                    SingboxDaemon::serviceName());
    service.coreProgram = test_support::standinCorePath();
    ASSERT_TRUE(service.start());
    SingboxDaemon::clearAvailabilityCache();
    m_proxy.calls.clear();
    test_support::waitFor(home.connection().toggleTunMode());
    EXPECT_EQ(SheetPresenter::instance().topSheet(), nullptr);
    EXPECT_TRUE(m_core.tunEnabled());
    EXPECT_TRUE(home.connection().connected());
    EXPECT_TRUE(service.requests.contains(QStringLiteral("POST /start")));
    EXPECT_TRUE(service.coreRunning());
    EXPECT_EQ(m_channel->starts, 1) << "the TUN core is the service's";
    EXPECT_EQ(m_proxy.calls.first(), QStringLiteral("clear"));
    EXPECT_EQ(m_proxy.calls.last(), proxySet) << "the same port after the restart";
    EXPECT_EQ(m_core.inboundPort(), port);
    ASSERT_TRUE(test_support::waitUntil([&] { return !home.selector()->selectorMembers().isEmpty(); }, 15000));

    test_support::waitFor(home.connection().toggleTunMode());
    EXPECT_FALSE(m_core.tunEnabled());
    EXPECT_TRUE(home.connection().connected());
    EXPECT_FALSE(service.coreRunning());
    EXPECT_EQ(m_channel->starts, 2);
    EXPECT_EQ(m_proxy.calls.last(), proxySet);
}

}  // namespace
