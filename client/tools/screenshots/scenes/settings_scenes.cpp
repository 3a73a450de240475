// The settings tab in the panel flavours' row sets (top and scrolled to the end, where the
// routing-mode control is), the change-password and logout sheets, the language page and
// the support chat over a stand-in chat page.
#include "scene.h"

#include "config.h"
#include "panel/panel_simulator.h"
#include "screens/dash/settings/settings_dialogs.h"
#include "services/crisp_helper.h"
#include "services/request.h"
#include "services/request_seams.h"
#include "shell/navigator.h"
#include "shell/route_args.h"
#include "shell/sheet_presenter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTcpSocket>

#include <QCoro/QCoroTask>

#include <memory>

namespace {

using screenshots::Register;
using screenshots::Scene;

std::unique_ptr<testbed::PanelSimulator>& panel() {
    static std::unique_ptr<testbed::PanelSimulator> sim;
    return sim;
}

// A signed-in client on an in-process panel of the flavour, with a balance to show.
void signedIn(testbed::PanelFlavour flavour) {
    panel() = std::make_unique<testbed::PanelSimulator>(flavour);
    panel()->start();
    panel()->demoUser().balance = 12345;
    panel()->demoUser().autoRenewal = true;
    request::seams::setSettings(config::ConfigMap({{QStringLiteral("fallback_api"), panel()->baseUrl()},
                                                   {QStringLiteral("ua"), QStringLiteral("TovraClient")},
                                                   {QStringLiteral("api_prefix"), QStringLiteral("api/v1/")}}));
    QCoro::waitFor(request::initApi());
    QCoro::waitFor(request::saveAuthToken(testbed::isXBoard(flavour) ? QStringLiteral("Bearer ") + panel()->demoUser().authToken
                                                                     : panel()->demoUser().authToken));
}

void wait(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

QQuickItem* findIn(QQuickItem* item, const char* typePrefix) {
    if (QString::fromLatin1(item->metaObject()->className()).startsWith(QLatin1String(typePrefix))) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findIn(child, typePrefix)) return found;
    return nullptr;
}

QQuickItem* findItem(const char* typePrefix) {
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
        if (auto* qw = qobject_cast<QQuickWindow*>(w))
            if (QQuickItem* found = findIn(qw->contentItem(), typePrefix)) return found;
    }
    return nullptr;
}

// The dashboard with its settings tab in front, optionally scrolled to the end.
void showSettings(testbed::PanelFlavour flavour, const QString& backend, bool scrolled) {
    config::detail::setConfigOverrides({{QStringLiteral("backend_type"), backend},
                                        {QStringLiteral("crisp_id"), QStringLiteral("screenshot-site")},
                                        {QStringLiteral("show_debug_log"), QStringLiteral("false")}});
    signedIn(flavour);
    Navigator::instance().replaceAll(Route::Dashboard);
    wait(250);
    // The dashboard's own tab control is not part of these pictures: the settings tab is put
    // in front directly.
    if (QQuickItem* page = findItem("SettingsPage")) {
        page->setVisible(true);
        page->setZ(1000);
        if (scrolled) {
            wait(400);
            for (QQuickItem* child : page->childItems()) {
                if (child->inherits("QQuickFlickable")) {
                    const qreal end = child->property("contentHeight").toReal() - child->height();
                    child->setProperty("contentY", std::max<qreal>(0, end));
                    break;
                }
            }
        }
    }
}

void signOut() {
    request::seams::reset();
    request::seams::setSettings(std::nullopt);
    panel().reset();
    config::detail::setConfigOverrides({});
}

// The chat service's embed page, as a plain stand-in: the picture shows the frame around it.
class StandinChatPage {
public:
    StandinChatPage() {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
                    if (!s->readAll().contains("\r\n\r\n")) return;
                    const QByteArray body =
                        "<!doctype html><html><head><meta charset='utf-8'><style>"
                        "body{font-family:sans-serif;margin:0;background:#f4f6fb}"
                        ".bar{background:#4b6cb7;color:#fff;padding:18px;font-size:17px}"
                        ".msg{margin:16px;padding:12px 14px;background:#fff;border-radius:12px;max-width:70%;font-size:14px}"
                        ".box{position:fixed;bottom:0;left:0;right:0;padding:12px;background:#fff;color:#999;font-size:14px}"
                        "</style></head><body><div class='bar'>Support</div>"
                        "<div class='msg'>Hi! How can we help you today?</div>"
                        "<div class='box'>Compose your message…</div></body></html>";
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                             QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    s->disconnectFromHost();
                });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        m_server.listen(QHostAddress::LocalHost, 0);
    }
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

private:
    QTcpServer m_server;
};

std::unique_ptr<StandinChatPage>& chatPage() {
    static std::unique_ptr<StandinChatPage> page;
    return page;
}

const Register settingsFork{Scene{QStringLiteral("settings-xiaov2board"),
                                  [] { showSettings(testbed::PanelFlavour::XiaoV2Board, QStringLiteral("XiaoV2Board"), false); },
                                  signOut, 900}};
const Register settingsForkEnd{Scene{QStringLiteral("settings-xiaov2board-end"),
                                     [] { showSettings(testbed::PanelFlavour::XiaoV2Board, QStringLiteral("XiaoV2Board"), true); },
                                     signOut, 900}};
const Register settingsPlain{Scene{QStringLiteral("settings-v2board"),
                                   [] { showSettings(testbed::PanelFlavour::V2Board, QStringLiteral("V2Board"), false); },
                                   signOut, 900}};
const Register settingsXBoard{Scene{QStringLiteral("settings-xboard"),
                                    [] { showSettings(testbed::PanelFlavour::XBoard, QStringLiteral("XBoard"), false); },
                                    signOut, 900}};

const Register changePassword{Scene{QStringLiteral("settings-change-password"),
                                    [] {
                                        showSettings(testbed::PanelFlavour::V2Board, QStringLiteral("V2Board"), false);
                                        SheetPresenter::instance().present(Sheet::ChangePassword, new ChangePasswordSheetState());
                                    },
                                    signOut, 900}};

const Register logoutConfirm{Scene{QStringLiteral("settings-logout-confirm"),
                                   [] {
                                       showSettings(testbed::PanelFlavour::V2Board, QStringLiteral("V2Board"), true);
                                       SheetPresenter::instance().present(Sheet::LogoutConfirm);
                                   },
                                   signOut, 900}};

const Register language{Scene{QStringLiteral("settings-language"),
                              [] {
                                  Navigator::instance().replaceAll(Route::Dashboard);
                                  Navigator::instance().push(Route::Language);
                              },
                              {}, 700}};

const Register chat{Scene{QStringLiteral("settings-support-chat"),
                          [] {
                              chatPage() = std::make_unique<StandinChatPage>();
                              crisp_seams::setServiceOrigin(QUrl(chatPage()->origin()));
                              Navigator::instance().replaceAll(Route::Dashboard);
                              Navigator::instance().push(Route::CrispChat,
                                                         new CrispChatArgs(QStringLiteral("screenshot-site"), std::nullopt));
                          },
                          [] {
                              crisp_seams::setServiceOrigin(QUrl());
                              chatPage().reset();
                          },
                          2500}};

}  // namespace
