// The settings tab in the panel flavours' row sets (top and scrolled to the end, where the
// routing-mode control is), the change-password and logout sheets, the language page and
// the support chat over a stand-in chat page.
#include "scene.h"
#include "scene_support.h"

#include "config.h"
#include "panel/panel_simulator.h"
#include "screens/dash/settings/account/settings_dialogs.h"
#include "shell/crisp_helper.h"
#include "shell/navigator.h"
#include "shell/route_args.h"
#include "shell/sheet_presenter.h"

#include <QQuickItem>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

namespace {

using screenshots::Register;
using screenshots::Scene;

// Null until signedIn() fills it and again after signOut(), so code that dereferences it must run
// between those two calls.
std::unique_ptr<testbed::PanelSimulator>& panel() {
    static std::unique_ptr<testbed::PanelSimulator> sim;
    return sim;
}

// A signed-in client on an in-process panel of the flavour, with a balance to show.
void signedIn(testbed::PanelFlavour flavour) {
    // Each call builds a fresh simulator and destroys any earlier one, so changes made to the demo
    // user by one scene never reach the next.
    panel() = std::make_unique<testbed::PanelSimulator>(flavour);
    panel()->start();
    // Set before the sign-in, so whatever the client reads of the user from then on already
    // carries these values.
    panel()->demoUser().balance = 12345;
    panel()->demoUser().autoRenewal = true;
    screenshots::signInTo(*panel());
}

// The dashboard with its settings tab in front, optionally scrolled to the end.
void showSettings(testbed::PanelFlavour flavour, const QString& backend, bool scrolled) {
    // The overrides go in before the sign-in and before the tab is shown, so both run under them.
    // The backend name and the flavour are passed separately and nothing here compares them, so a
    // caller must keep the pair in step.
    config::detail::setConfigOverrides({{QStringLiteral("backend_type"), backend},
                                        {QStringLiteral("crisp_id"), QStringLiteral("screenshot-site")},
                                        {QStringLiteral("show_debug_log"), QStringLiteral("false")}});
    signedIn(flavour);
    screenshots::showDashboardTab(2);
    if (!scrolled) return;
    // The page needs turns of the event loop to be created and laid out; read too early, its
    // content height would give the wrong end position.
    screenshots::settle(400);
    if (QQuickItem* page = screenshots::findItem(QStringLiteral("SettingsPage"))) {
        for (QQuickItem* child : page->childItems()) {
            // Matching by class name needs no private Qt Quick header and also accepts subclasses
            // such as a ListView. The search covers direct children and stops at the first match;
            // without one the page stays at the top.
            if (child->inherits("QQuickFlickable")) {
                // The furthest scroll offset is the content height less the visible height: 1400
                // in a view of 900 gives 500. Content of 600 in the same view gives -300, which
                // the max below raises to 0.
                const qreal end = child->property("contentHeight").toReal() - child->height();
                child->setProperty("contentY", std::max<qreal>(0, end));
                break;
            }
        }
    }
}

// Undoes showSettings() in a set order: the client is signed out while its panel still exists,
// then the panel goes, then the overrides.
void signOut() {
    screenshots::signOut();
    panel().reset();
    config::detail::setConfigOverrides({});
}

// The chat service's embed page, as a plain stand-in: the picture shows the frame around it.
class StandinChatPage {
public:
    StandinChatPage() {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            // One signal can stand for several waiting connections, so the loop takes them until
            // the queue returns null.
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
                    if (!s->readAll().contains("\r\n\r\n")) return;
                    const QByteArray body =
                        "<!doctype html><html><head><meta charset='utf-8'><style>"
                        "body{font-family:sans-serif;margin:0;background:#f4f6fb}"
                        ".bar{background:#4b6cb7;color:#fff;padding:18px;font-size:17px}"
                        ".msg{margin:16px;padding:12px "
                        "14px;background:#fff;border-radius:12px;max-width:70%;font-size:14px}"
                        ".box{position:fixed;bottom:0;left:0;right:0;padding:12px;background:#fff;color:#999;font-size:"
                        "14px}"
                        "</style></head><body><div class='bar'>Support</div>"
                        "<div class='msg'>Hi! How can we help you today?</div>"
                        "<div class='box'>Compose your message…</div></body></html>";
                    // Every request gets this same page, whatever its path. The length is counted
                    // in bytes, as HTTP requires: the ellipsis in the body is one character but
                    // three bytes in UTF-8.
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                             QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    // Closes after the written bytes have gone out, so the reply is not cut short.
                    s->disconnectFromHost();
                });
                // Frees each socket once its connection ends; otherwise it would stay, as a child
                // of the server, until the server is destroyed.
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        // Port 0 lets the system pick a free port, so a port already in use cannot block the
        // scene; origin() reads back the one chosen.
        m_server.listen(QHostAddress::LocalHost, 0);
    }
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

private:
    QTcpServer m_server;
};

// Held outside the scene's lambdas because the page must go on serving after the setup returns,
// until the cleanup resets it.
std::unique_ptr<StandinChatPage>& chatPage() {
    static std::unique_ptr<StandinChatPage> page;
    return page;
}

const Register settingsFork{Scene{
    QStringLiteral("settings-xiaov2board"),
    [] { showSettings(testbed::PanelFlavour::XiaoV2Board, QStringLiteral("XiaoV2Board"), false); }, signOut, 900}};
const Register settingsForkEnd{
    Scene{QStringLiteral("settings-xiaov2board-end"),
          [] { showSettings(testbed::PanelFlavour::XiaoV2Board, QStringLiteral("XiaoV2Board"), true); }, signOut, 900}};
const Register settingsPlain{
    Scene{QStringLiteral("settings-v2board"),
          [] { showSettings(testbed::PanelFlavour::V2Board, QStringLiteral("V2Board"), false); }, signOut, 900}};
const Register settingsXBoard{
    Scene{QStringLiteral("settings-xboard"),
          [] { showSettings(testbed::PanelFlavour::XBoard, QStringLiteral("XBoard"), false); }, signOut, 900}};

const Register changePassword{Scene{QStringLiteral("settings-change-password"),
                                    [] {
                                        showSettings(testbed::PanelFlavour::V2Board, QStringLiteral("V2Board"), false);
                                        SheetPresenter::instance().present(Sheet::ChangePassword,
                                                                           new ChangePasswordSheetState());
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
                                  // Replacing the whole stack first puts the language page
                                  // directly above the dashboard, whatever the previous scene left
                                  // open.
                                  Navigator::instance().replaceAll(Route::Dashboard);
                                  Navigator::instance().push(Route::Language);
                              },
                              {},
                              700}};

const Register chat{Scene{QStringLiteral("settings-support-chat"),
                          [] {
                              // The server must be listening before its origin is asked for, and
                              // the origin must be set before the chat route opens.
                              chatPage() = std::make_unique<StandinChatPage>();
                              crisp_seams::setServiceOrigin(QUrl(chatPage()->origin()));
                              Navigator::instance().replaceAll(Route::Dashboard);
                              Navigator::instance().push(
                                  Route::CrispChat, new CrispChatArgs(QStringLiteral("screenshot-site"), std::nullopt));
                          },
                          [] {
                              // The origin is put back before the server goes, so it never names a
                              // port that has stopped answering.
                              crisp_seams::setServiceOrigin(QUrl());
                              chatPage().reset();
                          },
                          2500}};

}  // namespace
