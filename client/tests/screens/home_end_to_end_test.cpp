// The home screen end to end: the panel simulator on loopback, the real engine with the
// application's wiring and native layer, the core stand-in as the core program, and the
// recording system-proxy layer. Sign in, the home screen fetches, the core runs with every
// node; an unchanged fetch keeps it; a credential reset on the panel reloads it.
#include "platform/native_channel.h"
#include "screens/dash/home/home_page_state.h"
#include "services/preferences.h"
#include "services/singbox/singbox_clash_api.h"
#include "services/singbox/singbox_config_builder.h"
#include "services/singbox/singbox_daemon.h"
#include "services/singbox/singbox_service.h"
#include "services/tray_service.h"
#include "shell/engine_wiring.h"
#include "shell/navigator.h"
#include "support/fake_system_proxy.h"
#include "support/panel_fixture.h"
#include "support/standin_core.h"
#include "service/service_standin.h"
#include "shell/sheet_presenter.h"

#include <QFile>
#include <QUuid>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using json = nlohmann::ordered_json;

// The platform's own channel, counting the core starts and stops that go through it.
class CountingChannel : public native_channel::NativeChannel {
public:
    CountingChannel() : m_inner(native_channel::createPlatformChannel()) {}
    int starts = 0;
    int stops = 0;
    QCoro::Task<QVariant> invokeMethod(QString method, QVariantMap arguments) override {
        if (method == QLatin1String("start")) ++starts;
        if (method == QLatin1String("stop")) ++stops;
        co_return co_await m_inner->invokeMethod(method, arguments);
    }

private:
    std::shared_ptr<native_channel::NativeChannel> m_inner;
};

class HomeEndToEndTest : public PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        // The cores bind the client's fixed port ranges: test processes take turns.
        m_lockFd = ::open(TOVRA_BIN_DIR "/../singbox-service-tests.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(m_lockFd, 0);
        ASSERT_EQ(::flock(m_lockFd, LOCK_EX), 0);
        // The stand-in as the imported core program; the sweep of stray cores then reaches
        // only this copy.
        const QString core = m_appDir.file(QStringLiteral("core.exe"));
        ASSERT_TRUE(QFile::copy(test_support::standinCorePath(), core));
        QFile::setPermissions(core, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        for (const char* name : {"geoip-cn.srs", "geosite-cn.srs"})
            test_support::writeFile(m_appDir.file(QString::fromLatin1(name)), QByteArray("SRS\x01", 4));
        m_savedProgramData = qgetenv("ProgramData");
        qputenv("ProgramData", m_appDir.file(QStringLiteral("programdata")).toUtf8());
        SingboxDaemon::clearAvailabilityCache();
        SingboxService::tunEnabled = false;
        SingboxService::lastNodes.reset();
        SingboxService::cachedConfigKey.reset();
        SingboxService::activeCachePath.reset();
        native_channel::setChannel(m_channel);
        engine_wiring::install();
        TrayService::resetForTesting();
        Navigator::instance().replaceAll(Route::Loading);
    }
    void TearDown() override {
        try {
            test_support::waitFor(SingboxService::stop());
        } catch (...) {
        }
        native_channel::setChannel(nullptr);
        qputenv("ProgramData", m_savedProgramData);
        SingboxDaemon::clearAvailabilityCache();
        TrayService::resetForTesting();
        Navigator::instance().replaceAll(Route::Loading);
        if (m_lockFd >= 0) ::close(m_lockFd);
        PanelFixture::TearDown();
    }

    std::shared_ptr<CountingChannel> m_channel = std::make_shared<CountingChannel>();
    FakeSystemProxy m_proxy;
    QByteArray m_savedProgramData;
    int m_lockFd = -1;
};

TEST_F(HomeEndToEndTest, SignInFetchRunKeepAndReload) {
    auto& panel = startPanel(testbed::PanelFlavour::V2Board);
    ASSERT_TRUE(activateOn(panel));
    const QString login = QStringLiteral("passport/auth/login");
    const json credentials{{"email", testbed::kDemoEmail}, {"password", testbed::kDemoPassword}};
    const auto data = request::extractData(test_support::waitFor(request::apiClient()->post(login, credentials)));
    ASSERT_TRUE(data);
    test_support::waitFor(request::saveAuthToken(QString::fromStdString((*data)["auth_data"].get<std::string>())));

    HomePageState home;
    home.initState();
    ASSERT_TRUE(test_support::waitUntil([&] { return home.connected() && home.appliedFingerprint(); }, 20000))
        << logLines(QStringLiteral("[Home]")).join('\n').toStdString();
    EXPECT_TRUE(home.hasPlan());
    ASSERT_FALSE(home.nodes().empty());
    EXPECT_EQ(m_channel->starts, 1);

    // The core runs with every node of the subscription behind its selector, and its mixed
    // inbound answers.
    const int port = SingboxService::inboundPort;
    EXPECT_TRUE(test_support::portAnswers(quint16(port)));
    const QString selector = QString::fromUtf8(SelectorTag.data(), qsizetype(SelectorTag.size()));
    const auto group = test_support::waitFor(SingboxClashApi::fetchGroupInfo(selector));
    ASSERT_TRUE(group);
    QStringList members;
    for (const auto& m : (*group)["all"]) members << QString::fromStdString(m.get<std::string>());
    for (const QString& tag : SingboxConfigBuilder::nodeTags(home.nodes()))
        EXPECT_TRUE(members.contains(tag)) << tag.toStdString();

    // The tray turns the system proxy on and tells the screen.
    test_support::waitFor(SingboxService::setSystemProxy());
    tray_service::onSystemProxyToggled(true);
    const QString proxySet = QStringLiteral("set 127.0.0.1:%1").arg(port);
    EXPECT_EQ(m_proxy.calls.last(), proxySet);

    // The same nodes again: the core keeps running.
    test_support::waitFor(home.fetchSubscribe());
    EXPECT_EQ(m_channel->starts, 1);
    EXPECT_EQ(m_channel->stops, 0);

    // A credential reset on the panel: every link carries the new one, so the core reloads on
    // the same ports and the proxy is pointed at it again.
    const QString oldUuid = panel.demoUser().uuid;
    panel.demoUser().uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_proxy.calls.clear();
    test_support::waitFor(home.fetchSubscribe());
    EXPECT_EQ(m_channel->starts, 2);
    EXPECT_GE(m_channel->stops, 1);
    EXPECT_EQ(SingboxService::inboundPort, port);
    EXPECT_EQ(m_proxy.calls, QStringList({proxySet}));
    EXPECT_TRUE(test_support::waitUntil([&] { return test_support::portAnswers(quint16(port)); }));
    const std::string stored = [&] {
        json all = json::array();
        for (const auto& n : home.nodes()) all.push_back(n.toJson());
        return all.dump();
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

    HomePageState home;
    home.initState();
    ASSERT_TRUE(test_support::waitUntil([&] { return home.connected() && home.appliedFingerprint(); }, 20000));
    const int port = SingboxService::inboundPort;
    const QString proxySet = QStringLiteral("set 127.0.0.1:%1").arg(port);
    test_support::waitFor(home.toggleHttpProxy());
    EXPECT_EQ(m_proxy.calls.last(), proxySet);

    testbed::ServiceStandIn service(m_appDir.file(QStringLiteral("programdata")) + QStringLiteral("/") +
                                    SingboxDaemon::serviceName());
    service.coreProgram = test_support::standinCorePath();
    ASSERT_TRUE(service.start());
    SingboxDaemon::clearAvailabilityCache();
    m_proxy.calls.clear();
    test_support::waitFor(home.toggleTunMode());
    EXPECT_EQ(SheetPresenter::instance().topSheet(), nullptr);
    EXPECT_TRUE(SingboxService::tunEnabled);
    EXPECT_TRUE(home.connected());
    EXPECT_TRUE(service.requests.contains(QStringLiteral("POST /start")));
    EXPECT_TRUE(service.coreRunning());
    EXPECT_EQ(m_channel->starts, 1) << "the TUN core is the service's";
    EXPECT_EQ(m_proxy.calls.first(), QStringLiteral("clear"));
    EXPECT_EQ(m_proxy.calls.last(), proxySet) << "the same port after the restart";
    EXPECT_EQ(SingboxService::inboundPort, port);
    ASSERT_TRUE(test_support::waitUntil([&] { return !home.selectorMembers().isEmpty(); }, 15000));

    test_support::waitFor(home.toggleTunMode());
    EXPECT_FALSE(SingboxService::tunEnabled);
    EXPECT_TRUE(home.connected());
    EXPECT_FALSE(service.coreRunning());
    EXPECT_EQ(m_channel->starts, 2);
    EXPECT_EQ(m_proxy.calls.last(), proxySet);
}

}  // namespace
