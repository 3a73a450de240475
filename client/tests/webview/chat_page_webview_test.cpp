// The support chat in the real web view, against a stand-in of the chat service's embed page
// on loopback: the page is asked for with the encoded address, its script interface receives
// the session data intact, and a navigation to another host goes to the external browser
// instead of the web view.
#include "config.h"
#include "connection/connection.h"
#include "models/json_text.h"
#include "models/user_subscribe.h"
#include "platform/app_logger.h"
#include "platform/url_opener.h"
#include "services/singbox/singbox_service.h"
#include "shell/app_singletons.h"
#include "shell/crisp_helper.h"
#include "shell/engine_scope.h"
#include "shell/navigator.h"
#include "shell/qt_window_manager.h"
#include "shell/sheet_presenter.h"
#include "shell/theme.h"

#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtQml/qqmlextensionplugin.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

// A page served from this process and the client's real QML shell run on one thread, so the server
// answers only while the test pumps events, in the coroutine wait or in waitUntil. Opening the
// chat makes the web view load the page, the page posts back the command it was given, and then
// tries to leave for another host name. The service records the requests it gets and the opener
// records the addresses handed out, and the test compares both records afterwards. The overrides
// for service origin, site id and opener must be in place before the chat is opened.
Q_IMPORT_QML_PLUGIN(TovraPlugin)

namespace {

using json = nlohmann::ordered_json;

// The chat service's embed page as far as the client meets it: the page, and its script
// interface, which posts every command it is given back to this server.
class StandinChatService {
public:
    struct Request {
        QByteArray method, target, body;
    };

    StandinChatService() {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            // One newConnection signal can stand for several waiting sockets, so the queue is
            // drained until it gives null.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onReadable(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // Port 0 lets the system pick a free one. If listening fails, port() stays 0, which the
        // test asserts against first.
        m_server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return m_server.serverPort(); }
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }
    // The same server under another host name: another origin to the web view.
    QString otherHost() const { return QStringLiteral("http://localhost:%1").arg(port()); }

    std::vector<Request> requests;

private:
    void onReadable(QTcpSocket* socket) {
        // A request may arrive in pieces, so bytes gather per socket until it is whole. With the
        // blank line at index 100 and a Content-Length of 50, nothing is answered before 154 bytes
        // are there.
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) return;
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
        qsizetype length = 0;
        for (const QByteArray& line : lines) {
            if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
        }
        if (buffer.size() < headEnd + 4 + length) return;
        // The parts are copied out before the buffer is removed, because the removal ends the
        // reference to it.
        Request r{start.value(0), start.value(1), buffer.mid(headEnd + 4, length)};
        m_buffers.remove(socket);
        requests.push_back(r);
        QByteArray body;
        QByteArray type = "text/html; charset=utf-8";
        if (r.method == "GET" && r.target.startsWith("/chat/embed/")) {
            body = page();
        } else {
            type = "text/plain";
        }
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }
    // The POST is synchronous, so the command is recorded before the 100 ms timer for leaving the
    // page even starts.
    QByteArray page() const {
        return QByteArray(R"(<!doctype html><html><head><meta charset="utf-8"></head><body>chat
<script>
window.$crisp = { push: function (command) {
  var x = new XMLHttpRequest();
  x.open('POST', '/received', false);
  x.setRequestHeader('Content-Type', 'application/json');
  x.send(JSON.stringify(command));
  setTimeout(function () { location.href = ')") +
               otherHost().toUtf8() + R"(/chat/embed/elsewhere'; }, 100);
} };
</script></body></html>)";
    }

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

// The condition is tested before the first wait, and a timeout gives false. Deferred deletes are
// sent by hand because processEvents does not deliver them without a running event loop.
template <typename Pred>
bool waitUntil(Pred pred, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

TEST(ChatWebView, TheStandInPageReceivesTheSessionDataIntact) {
    app_logger::appLogger().setConsoleEnabled(false);
    StandinChatService service;
    ASSERT_NE(service.port(), 0);
    crisp_seams::setServiceOrigin(QUrl(service.origin()));
    // Unencoded, the & and = would split this id into a second query parameter.
    config::detail::setConfigOverrides({{QStringLiteral("crisp_id"), QStringLiteral("site&id=1")}});
    QList<QUrl> opened;
    url_opener::setOpener([&opened](const QUrl& u) {
        opened << u;
        return true;
    });

    Navigator::instance().replaceAll(Route::Dashboard);
    // Declared before the engine, so it is destroyed after the engine and the QML that uses it.
    SingboxService core;
    QQmlApplicationEngine engine;
    app_singletons::attachEngine(&engine);
    engine_scope::attach(engine, &core);
    engine_scope::attachConnection(engine, new Connection(core, &engine));
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Tovra/Main.qml")));
    ASSERT_FALSE(engine.rootObjects().isEmpty());
    auto* root = qobject_cast<QQuickItem*>(engine.rootObjects().constFirst());
    QtWindowManager windows;
    windows.setContent(root);
    QQuickWindow* window = windows.ensureWindow();
    window->show();

    SubscribeData subscribe;
    subscribe.email = QStringLiteral("user+chat@tovra.test");
    PlanData plan;
    // Every character that could end or break a script string.
    plan.name = QStringLiteral("Pro \"HK\"\r\n\\ \u2028\u2029 </script> 中文");
    subscribe.plan = plan;
    // The page is expected to show 2147483648 bytes as "2.00 GB", so units step by 1024. The LL
    // keeps the product out of 32-bit int, which it would overflow.
    subscribe.transferEnable = 2LL * 1024 * 1024 * 1024;
    subscribe.d = 1024LL * 1024 * 1024;
    subscribe.resetDay = 3;
    QObject context;
    QCoro::waitFor(CrispHelper::open(&context, subscribe));
    ASSERT_EQ(Navigator::instance().topId(), Route::CrispChat);

    auto received = [&service] {
        for (const auto& r : service.requests)
            if (r.method == "POST" && r.target == "/received") return true;
        return false;
    };
    ASSERT_TRUE(waitUntil(received, 20000)) << "the page never got the session data";
    // The navigation to the other host is handed to the browser and never loads here.
    ASSERT_TRUE(waitUntil([&opened] { return !opened.isEmpty(); }, 5000));
    // The condition never holds, so this spends the full 600 ms, time for a wrongly allowed
    // navigation or a second push to reach the server.
    waitUntil([] { return false; }, 600);

    // This reference stays valid only while no events are pumped, since a new request could
    // reallocate the vector.
    const auto& first = service.requests.front();
    EXPECT_EQ(first.method, "GET");
    EXPECT_EQ(first.target,
              QByteArray("/chat/embed/?website_id=site%26id%3D1&locale=zh&user_email=user%2Bchat%40tovra.test"));
    int pushes = 0;
    json command;
    for (const auto& r : service.requests) {
        if (r.target == "/received") {
            ++pushes;
            command = json_text::parse(r.body.toStdString());
        }
        // Both host names lead to this server, so a navigation kept inside the web view would show
        // up here as a request.
        EXPECT_FALSE(r.target.contains("elsewhere")) << r.target.toStdString();
    }
    EXPECT_EQ(pushes, 1);
    // json::array is spelled out at each level because nlohmann turns a braced list of string-led
    // pairs into an object.
    const json expected =
        json::array({"set", "session:data",
                     json::array({json::array({json::array({"plan", plan.name.toStdString()}),
                                               json::array({"total", "2.00 GB"}), json::array({"remain", "1.00 GB"}),
                                               json::array({"used", "1.00 GB"}), json::array({"reset", "3 天后"})})})});
    EXPECT_EQ(command, expected);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl(service.otherHost() + QStringLiteral("/chat/embed/elsewhere")));

    // Leaving the chat route and pumping events lets the page's deferred deletes run while the
    // engine and window still exist.
    Navigator::instance().replaceAll(Route::Loading);
    waitUntil([] { return false; }, 300);
    // The opener refers to a local list, so it must not outlive this test.
    url_opener::setOpener(nullptr);
    crisp_seams::setServiceOrigin(QUrl());
    config::detail::setConfigOverrides({});
}

}  // namespace
