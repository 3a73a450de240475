// The sign-in screens: login (empty, and signing in against a panel that takes its time),
// register in its plain form and with the allowed domains (user name, domain button, the
// code button counting down), the domain picker over it, and the password reset.
#include "scene.h"
#include "scene_support.h"

#include "config.h"
#include "panel/panel_simulator.h"
#include "screens/auth/forgot_password.h"
#include "screens/auth/login.h"
#include "screens/auth/register.h"
#include "shell/navigator.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <nlohmann/json.hpp>

#include <functional>

namespace {

using json = nlohmann::ordered_json;
using screenshots::Register;
using screenshots::Scene;

// Every item of the window, in the visual tree (route views hang below delegates that
// have no QObject parent, so QObject searches from the window miss them).
void forEachItem(QQuickItem* item, const std::function<void(QQuickItem*)>& f) {
    f(item);
    for (QQuickItem* child : item->childItems()) forEachItem(child, f);
}

void forEachItem(const std::function<void(QQuickItem*)>& f) {
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
        if (auto* quick = qobject_cast<QQuickWindow*>(w)) forEachItem(quick->contentItem(), f);
    }
}

// The page's state object, once its view exists.
template <typename State>
State* findState() {
    State* found = nullptr;
    forEachItem([&found](QQuickItem* item) {
        if (!found) found = item->findChild<State*>(QString(), Qt::FindDirectChildrenOnly);
    });
    return found;
}

// Types into the field with this object name, as a user would.
void type(const char* objectName, const QString& text) {
    forEachItem([&](QQuickItem* item) {
        if (item->objectName() == QLatin1String(objectName)) item->setProperty("text", text);
    });
}

// Runs once the route's view has been built.
void afterShown(std::function<void()> step) { QTimer::singleShot(150, qApp, std::move(step)); }

void showRegister(const json& settings) {
    // The scene's settings stand: with no panel to ask, the screen's own read of them when it
    // opens changes nothing.
    screenshots::signOut();
    config::detail::resetRemoteConfig();
    config::updateRemoteConfig(settings);
    Navigator::instance().replaceAll(Route::Login);
    Navigator::instance().push(Route::Register);
}

void clearRemote() { config::detail::resetRemoteConfig(); }

const json kWhitelist{
    {"is_email_verify", 1}, {"is_invite_force", 1}, {"email_whitelist_suffix", {"tovra.test", "mail.tovra.test"}}};

const Register login{Scene{QStringLiteral("login"), [] { Navigator::instance().replaceAll(Route::Login); }, {}, 600}};

// The text field's right-click menu over a selected address.
const Register textMenu{Scene{QStringLiteral("login-text-menu"),
                              [] {
                                  Navigator::instance().replaceAll(Route::Login);
                                  afterShown([] {
                                      type("loginEmail", QStringLiteral("demo@tovra.test"));
                                      forEachItem([](QQuickItem* item) {
                                          if (item->objectName() != QLatin1String("loginEmail")) return;
                                          auto* field = item->findChild<QQuickItem*>(QStringLiteral("inputField"));
                                          if (!field) return;
                                          field->forceActiveFocus();
                                          field->setProperty("persistentSelection", true);
                                          QMetaObject::invokeMethod(field, "selectAll");
                                          QMetaObject::invokeMethod(item, "openMenu", Q_ARG(double, 120),
                                                                    Q_ARG(double, 30));
                                      });
                                  });
                              },
                              {},
                              700}};

// A panel that answers the sign-in only after the picture is taken; one for every variant,
// since the client stays on the endpoint it found.
testbed::PanelSimulator* slowPanel() {
    static testbed::PanelSimulator* panel = nullptr;
    if (!panel) {
        panel = new testbed::PanelSimulator(testbed::PanelFlavour::V2Board, qApp);
        panel->start();
        panel->setFault(QStringLiteral("passport/auth/login"), testbed::PanelFault::delay(4000));
    }
    return panel;
}

const Register loginBusy{
    Scene{QStringLiteral("login-signing-in"),
          [] {
              config::detail::setConfigOverrides({{QStringLiteral("fallback_api"), slowPanel()->baseUrl()}});
              Navigator::instance().replaceAll(Route::Login);
              afterShown([] {
                  type("loginEmail", QStringLiteral("demo@tovra.test"));
                  type("loginPassword", QStringLiteral("demo123456"));
                  if (auto* state = findState<LoginScreenState>()) state->handleLogin();
              });
          },
          [] { config::detail::setConfigOverrides({}); }, 900}};

const Register registerPlain{Scene{QStringLiteral("register"),
                                   [] {
                                       showRegister(json{{"is_invite_force", 0}});
                                   },
                                   clearRemote, 700}};

const Register registerWhitelist{Scene{QStringLiteral("register-whitelist"),
                                       [] {
                                           showRegister(kWhitelist);
                                           afterShown([] {
                                               type("registerUserName", QStringLiteral("newbie"));
                                               if (auto* state = findState<RegisterScreenState>())
                                                   state->startCooldown();
                                           });
                                       },
                                       clearRemote, 700}};

const Register suffixPicker{Scene{QStringLiteral("register-domain-picker"),
                                  [] {
                                      showRegister(kWhitelist);
                                      afterShown([] {
                                          if (auto* state = findState<RegisterScreenState>()) state->showSuffixPicker();
                                      });
                                  },
                                  clearRemote, 900}};

const Register forgotPassword{Scene{QStringLiteral("forgot-password"),
                                    [] {
                                        Navigator::instance().replaceAll(Route::Login);
                                        Navigator::instance().push(Route::ForgotPassword);
                                        afterShown([] { type("resetEmail", QStringLiteral("demo@tovra.test")); });
                                    },
                                    {},
                                    700}};

}  // namespace
