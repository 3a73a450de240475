#pragma once
// The root of the client: the start-up sequence (window and tray, the engine's
// preparation, the panel, the stored sign-in), the screen it picks, its retry and
// offline-mode entry, the silent start at login and the exits that run its clean-up. Its
// verdict on the stored sign-in goes to the session, whose state the navigation follows.
#include "services/request.h"
#include "shell/route_args.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

enum class AppScreenState { loading, error, unauth, auth };

class Session;
class SingboxService;

// The outside steps of the start-up, one call each; the defaults are the client's own
// services and the session's engine. Tests drive the sequence through their own steps.
class StartupSteps {
public:
    explicit StartupSteps(SingboxService& engine) : m_engine(&engine) {}
    virtual ~StartupSteps() = default;
    virtual QCoro::Task<void> setupDesktopWindow(QString title, bool show);
    virtual QCoro::Task<void> trayInit();
    virtual QCoro::Task<void> logLastExitReport();
    // Stops any core and sweeps stray ones, those that need elevation included.
    virtual QCoro::Task<void> stopEngine();
    virtual QCoro::Task<void> clearSystemProxy();
    virtual QCoro::Task<void> ensureBinaryFromAssets();
    virtual QCoro::Task<std::optional<QString>> initApi();
    virtual QCoro::Task<request::LoginStatus> checkLoginStatus();
    virtual QCoro::Task<std::optional<QString>> getAuthToken();
    virtual QCoro::Task<std::optional<QDateTime>> peekOfflineCache();
    virtual void enterOfflineMode();

protected:
    // For steps that replace the three engine steps with their own.
    StartupSteps() = default;

private:
    SingboxService* m_engine = nullptr;
};

class StartupApp : public QObject {
    Q_OBJECT

public:
    StartupApp(std::shared_ptr<StartupSteps> steps, Session& session, QObject* parent = nullptr);
    ~StartupApp() override;

    // Shows the loading screen and runs the sequence on the next turn of the loop, once the
    // loading screen is up.
    void start();

    // The sequence; returns at once while it runs.
    QCoro::Task<void> bootstrap();
    // The error screen's retry: the whole sequence again (the tray is made only once).
    QCoro::Task<void> retryBootstrap();
    // The error screen's offline mode: the dashboard over the offline snapshot.
    void enterOfflineMode();
    QCoro::Task<void> finishSilentLaunch();
    // The platform's request to end the client (and SIGINT / SIGTERM on Linux).
    QCoro::Task<void> cleanupAndExit();
    // The intercepted close button.
    QCoro::Task<void> onWindowClose();

    AppScreenState screenState() const { return m_screenState; }
    bool busy() const { return m_busy; }
    QString statusKey() const { return m_loading->statusKey(); }
    const std::optional<QString>& errorKey() const { return m_errorKey; }
    const std::optional<QDateTime>& offlineCachedAt() const { return m_offlineCachedAt; }
    LoadingArgs* loadingStatus() const { return m_loading; }

    static QString nameOf(AppScreenState state);
    static QString nameOf(request::LoginStatus status);
    // The application's title: config "title", or "Mireth".
    static QString appTitle();

private:
    void setStatus(const QString& key);
    // Puts the loading or the error screen in place of every route; a verdict on the sign-in
    // goes to the session instead.
    void showScreen();

    std::shared_ptr<StartupSteps> m_steps;
    QPointer<Session> m_session;
    LoadingArgs* m_loading;
    AppScreenState m_screenState = AppScreenState::loading;
    bool m_busy = false;
    std::optional<QString> m_errorKey;
    // The error screen's text when the sequence itself failed (it then names the failure).
    std::optional<QString> m_failureText;
    std::optional<QDateTime> m_offlineCachedAt;
};
