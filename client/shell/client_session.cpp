#include "shell/client_session.h"

#include "platform/app_logger.h"
#include "platform/app_paths.h"
#include "platform/window_manager.h"
#include "services/app_exit.h"
#include "services/detached_task.h"
#include "services/tray_service.h"
#include "shell/app_setup.h"
#include "shell/crisp_helper.h"
#include "shell/engine_scope.h"
#include "shell/engine_wiring.h"
#include "shell/exit_signals.h"
#include "shell/navigator.h"
#include "shell/sheet_presenter.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace {
const app_logger::LogArea kLog("App");

}  // namespace

ClientSession::ClientSession(SingboxService::Options engineOptions)
    : m_singbox(std::make_shared<SingboxService>(engineOptions)) {}

QCoro::Task<std::optional<bool>> ClientSession::offerServiceInstall() {
    const Sheet::Kind kind = Sheet::InstallService;
    co_return co_await SheetPresenter::instance().presentFor<bool>(kind, nullptr);
}

ClientSession::~ClientSession() {
    window_manager::setManager(nullptr);
    m_trayMenu.reset();
    TrayService::setHost(nullptr);
    app_exit::setEngineShutdown(nullptr);
    // The start-up goes before the engine and the window layer it refers to.
    m_startup.reset();
}

bool ClientSession::start(const QStringList& arguments) {
    engine_wiring::install(*m_singbox);
    app_setup::prepareProcess(arguments);
    switch (m_instance.claim(app_paths::appSupportDir(), arguments)) {
    case single_instance::Claim::held: break;
    case single_instance::Claim::handedOver: m_handedOver = true; return false;
    case single_instance::Claim::unanswered:
    case single_instance::Claim::unusable: return false;
    }
    m_instance.onLaterStart = [](const QStringList& later) {
        // A start at login that finds the client running leaves it as it is.
        if (later.contains(QStringLiteral("--autostart"))) return;
        kLog.info(QStringLiteral("a later start handed over its command line: showing the window"));
        detached_task::start(TrayService::showMainWindow(), kLog.tagged(QStringLiteral("show window")));
    };
    // The exit clears the proxy and stops the core through this engine.
    SingboxService* singbox = m_singbox.get();
    app_exit::setEngineShutdown([singbox] { return singbox->shutdownForExit(); });
    m_connection->setInstallOffer(&ClientSession::offerServiceInstall);
    m_session->setChatReset([] { return CrispHelper::reset(); });

    kLog.info(QStringLiteral("starting %1 %2").arg(StartupApp::appTitle(), QCoreApplication::applicationVersion()));

    if (QtTrayHost::available()) {
        TrayService::setHost(&m_trayHost);
    } else {
        kLog.info(QStringLiteral("no tray host on this desktop; closing the window ends the client"));
    }
    // The tray's menu shows the connection and its items act on it, whether or not a home
    // screen is shown.
    m_trayMenu = std::make_unique<TrayMenu>(*m_connection);

    // The run script and the start-up benchmark wait for this line.
    QObject::connect(&m_windows, &QtWindowManager::windowCreated, &m_windows, [](QQuickWindow* window) {
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [] {
            static bool once = false;
            if (once) return;
            once = true;
            kLog.info(QStringLiteral("window shown"));
        });
    });
    engine_scope::attach(m_engine, singbox);
    engine_scope::attachConnection(m_engine, m_connection.get());
    engine_scope::attachSession(m_engine, m_session.get());
    m_root = app_setup::loadRoot(m_engine, m_windows);
    if (!m_root) return false;

    m_startup = std::make_unique<StartupApp>(std::make_shared<StartupSteps>(*m_singbox), *m_session);
    StartupApp* startup = m_startup.get();
    exit_signals::install([startup] { startup->cleanupAndExit(); });
    exit_signals::installSessionEnd([startup] { return startup->cleanupAndExit(); });
    startup->start();
    return true;
}
