// The engine end to end on Windows, without screens: sign in to the panel simulator on
// loopback, fetch the nodes, build the configuration, start the Windows core stand-in
// (imported from the assets as the client's core) through the native channel, set the
// system proxy, forward a request through the local port, then the exit clean-up clears the
// proxy and stops the core.
#include "models/json_text.h"
#include "win_support.h"

#include "connection/singbox_subscription.h"
#include "models/user_subscribe.h"
#include "services/crypto_helper.h"
#include "services/singbox/singbox_binary.h"
#include "services/singbox/singbox_service.h"
#include "shell/engine_wiring.h"
#include "support/panel_fixture.h"
#include "support/panel_sign_in.h"
#include "support/task_wait.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>

#include <QCoro/QCoroNetworkReply>
#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::ordered_json;
using win_test::regQuery;

// A loopback web server that answers every request with one fixed page.
class PageServer {
public:
    PageServer() {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    if (!socket->readAll().contains("\r\n\r\n")) return;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 13\r\nConnection: close\r\n\r\nvia the core!");
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
};

QCoro::Task<QByteArray> getThroughProxy(QString url, quint16 proxyPort) {
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxyPort));
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(url))));
    co_await qCoro(reply.get()).waitForFinished();
    co_return reply->readAll();
}

class WinEngineEndToEnd : public PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        engine_wiring::install(m_core);
    }
    void TearDown() override {
        try {
            task_wait::run(m_core.stop());
        } catch (...) {
        }
        PanelFixture::TearDown();
    }

    SingboxService m_core;
};

TEST_F(WinEngineEndToEnd, SignInConnectProxyForwardAndCleanExit) {
    auto& panel = startPanel(testbed::PanelFlavour::V2Board);
    ASSERT_TRUE(activateOn(panel));
    test_support::signInDemo();

    const auto reply = task_wait::run(request::apiClient()->get(QStringLiteral("user/getSubscribe")));
    const auto data = request::extractData(reply);
    ASSERT_TRUE(data && data->is_object());
    const SubscribeData subscribe = SubscribeData::fromJson(*data);
    const NodeList nodes = task_wait::run(SingboxSubscription::fetchNodes(subscribe.subscribeUrl, subscribe.uuid));
    ASSERT_FALSE(nodes.empty());

    task_wait::run(m_core.connectWithNodes(nodes, false));
    const int inbound = m_core.inboundPort();
    EXPECT_TRUE(task_wait::run(m_core.isRunning()));
    EXPECT_TRUE(win_test::portAnswers(static_cast<quint16>(inbound)));
    // The shipped program became the client's own core.exe in the support folder.
    EXPECT_EQ(task_wait::run(SingboxBinary::resolveRunnableBinaryPath()),
              QDir::toNativeSeparators(m_appDir.file(QStringLiteral("core.exe"))));
    EXPECT_TRUE(QFileInfo::exists(m_appDir.file(QStringLiteral("core.exe"))));

    // The configuration names its files in Windows form, inside the support folder.
    QFile stored(SingboxService::configPath());
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const json config = json_text::parse(
        CryptoHelper::decrypt(QString::fromUtf8(stored.readAll()), CryptoHelper::localFilePassword()).toStdString());
    const QString folder = QDir::toNativeSeparators(m_appDir.path());
    const QString cache = QString::fromStdString(config["experimental"]["cache_file"]["path"].get<std::string>());
    EXPECT_EQ(cache, folder + QStringLiteral("\\cache.db"));
    // The shipped rule sets, taken from the assets into the support folder.
    ASSERT_TRUE(config["route"].contains("rule_set")) << json_text::dump(config["route"]);
    EXPECT_EQ(config["route"]["rule_set"].size(), 2u);
    for (const auto& ruleSet : config["route"]["rule_set"]) {
        const QString path = QString::fromStdString(ruleSet.value("path", std::string()));
        EXPECT_TRUE(path.startsWith(folder + '\\')) << path.toStdString();
        EXPECT_FALSE(path.contains('/')) << path.toStdString();
    }

    task_wait::run(m_core.setSystemProxy());
    EXPECT_EQ(regQuery(win_test::kInternetSettings, QStringLiteral("ProxyServer")),
              QStringLiteral("127.0.0.1:%1").arg(inbound));
    EXPECT_EQ(regQuery(win_test::kInternetSettings, QStringLiteral("ProxyEnable")), QStringLiteral("0x1"));

    PageServer page;
    const QByteArray body = task_wait::run(
        getThroughProxy(QStringLiteral("http://127.0.0.1:%1/").arg(page.port()), static_cast<quint16>(inbound)));
    EXPECT_EQ(body, QByteArray("via the core!"));

    task_wait::run(m_core.shutdownForExit());
    EXPECT_EQ(regQuery(win_test::kInternetSettings, QStringLiteral("ProxyEnable")), QStringLiteral("0x0"));
    EXPECT_FALSE(task_wait::run(m_core.isRunning()));
    EXPECT_FALSE(win_test::portAnswers(static_cast<quint16>(inbound)));
    const auto report = Preferences::instance().getString(QStringLiteral("last_exit_report"));
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->contains(QStringLiteral("FAILED"))) << report->toStdString();
}

}  // namespace
