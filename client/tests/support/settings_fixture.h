#pragma once
// Shared set-up of the settings screens' tests: the panel simulator behind the client, a
// window overlay that collects toasts, the session and its connection over the engine, fakes
// for the engine's outside world, a clean route stack, and the build's configuration switched
// per case.
#include "config.h"
#include "connection/connection.h"
#include "connection/session.h"
#include "services/i18n.h"
#include "services/singbox/singbox_service.h"
#include "services/toast.h"
#include "shell/engine_scope.h"
#include "shell/navigator.h"
#include "shell/session_routes.h"
#include "shell/sheet_presenter.h"
#include "support/connection_probe.h"
#include "support/fake_process_runner.h"
#include "support/fake_system_proxy.h"
#include "support/journal_links.h"
#include "support/manual_clock.h"
#include "support/panel_fixture.h"
#include "support/recording_opener.h"
#include "support/standin_core.h"

#include <QCoreApplication>
#include <nlohmann/json.hpp>

class SettingsFixture : public PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        engine_scope::attach(window, &engine);
        engine_scope::attachConnection(window, &connection);
        engine_scope::attachSession(window, &session);
        ToastOverlay::attach(&window, &toasts);
        ToastOverlay::attach(&connection, &toasts);
        ToastOverlay::attach(&session, &toasts);
        i18n::Translator::instance().setLocale(QStringLiteral("en"));
        resetStack();
    }
    void TearDown() override {
        resetStack();
        ToastOverlay::attach(&window, nullptr);
        ToastOverlay::attach(&connection, nullptr);
        ToastOverlay::attach(&session, nullptr);
        config::detail::setConfigOverrides({});
        i18n::Translator::instance().setLocale(QStringLiteral("zh-CN"));
        PanelFixture::TearDown();
    }
    static void resetStack() {
        SheetPresenter::instance().dismissAll();
        Navigator::instance().replaceAll(Route::Loading);
        ManualClock::settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The build's configuration for the case; the panel connection's own keys stay.
    static void useConfig(std::vector<std::pair<QString, QString>> values) {
        config::detail::setConfigOverrides(std::move(values));
    }
    // Signed in on the panel the way the sign-in does it: the credential as it came.
    void signIn(testbed::PanelSimulator& panel) {
        ASSERT_TRUE(activateOn(panel));
        auto client = request::apiClient();
        const QString path = QStringLiteral("passport/auth/login");
        const nlohmann::ordered_json body{{"email", testbed::kDemoEmail}, {"password", testbed::kDemoPassword}};
        const http::Response reply = test_support::waitFor(client->post(path, body));
        const auto data = request::extractData(reply);
        ASSERT_TRUE(data && (*data)["auth_data"].is_string());
        test_support::waitFor(request::saveAuthToken(QString::fromStdString((*data)["auth_data"].get<std::string>())));
    }
    // The sign-in as the session takes it: signed in on the panel, the session signed in over
    // an open connection whose flows the case does not need.
    void signInSession(testbed::PanelSimulator& panel) {
        signIn(panel);
        ConnectionProbe::opened(connection);
        session.resume();
    }
    template <typename Pred>
    static bool until(Pred pred, int ms = 5000) {
        return test_support::waitUntil(pred, ms);
    }
    QStringList toastTexts() const {
        QStringList out;
        for (int i = 0; i < toasts.rowCount(); ++i)
            out << toasts.data(toasts.index(i), ToastOverlay::MessageRole).toString();
        return out;
    }
    QString lastToast() const {
        const QStringList all = toastTexts();
        return all.isEmpty() ? QString() : all.last();
    }
    QString lastToastKind() const {
        const int n = toasts.rowCount();
        return n ? toasts.data(toasts.index(n - 1), ToastOverlay::KindRole).toString() : QString();
    }

    // The client's engine, for the pages made below the window.
    SingboxService engine;
    Connection connection{engine};
    Session session{connection};
    // The navigation follows the session, as the shell's does.
    SessionRoutes routes{session};
    QObject window;
    ToastOverlay toasts;
    // What reached the browser: the test main records it.
    QList<QUrl>& opened = test_support::openedUrls();
    // The engine's outside world: "clear", "stop" and the process runs land here.
    QStringList journal;
    JournalLinks links{journal};
    FakeSystemProxy proxy{&journal};
    FakeProcessRunner runner;
};
