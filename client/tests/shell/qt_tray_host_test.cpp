// The tray's marks on the desktop's own menu: Qt flips a check item on every click, but after
// each click, whatever came of it, the menu shows the state the client holds.
#include "shell/qt_tray_host.h"

#include "panel/panel_simulator.h"
#include "platform/app_logger.h"
#include "services/i18n.h"
#include "services/singbox/singbox_clash_api.h"
#include "services/singbox/singbox_service.h"
#include "services/tray_service.h"
#include "support/engine_access.h"
#include "support/fake_system_proxy.h"
#include "support/manual_clock.h"
#include "support/task_wait.h"
#include "support/temp_app_dir.h"

#include <QAction>
#include <QElapsedTimer>
#include <QMenu>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

namespace {

QString t(const char* key) { return i18n::tr(QString::fromLatin1(key)); }

// The checked items of a menu and its submenus, in order.
QStringList marks(const QMenu* menu) {
    // An entry that opens a submenu adds the marks inside it and never its own text, so the result
    // is one flat list in menu order.
    QStringList out;
    for (QAction* action : menu->actions()) {
        if (action->menu()) out << marks(action->menu());
        else if (action->isCheckable() && action->isChecked()) out << action->text();
    }
    return out;
}

// Searches depth first and returns the first item with this text, or null. Submenu titles are
// never returned, and the text must be the translated one the menu shows.
QAction* findAction(const QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->menu()) {
            if (QAction* inner = findAction(action->menu(), text)) return inner;
        } else if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

// Runs the event loop until `done` holds, at most 5 s.
bool waitFor(const std::function<bool()>& done) {
    // Measured in real time, since the outcomes waited for include a network failure, which the
    // manual clock doesn't bring about.
    QElapsedTimer waited;
    waited.start();
    // The condition is tested before the loop runs, so a case with nothing to wait for returns at
    // once.
    while (!done() && waited.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    // Asked once more, so an outcome that arrives in the last pass still counts.
    return done();
}

// Looks through the whole log buffer. Each case empties it before its click, so a hit belongs to
// that click.
bool logged(const QString& text) {
    for (const auto& e : LogBuffer::instance().entries())
        if (e.message.contains(text)) return true;
    return false;
}

class QtTrayMarks : public ::testing::Test {
protected:
    void SetUp() override {
        app_logger::appLogger().setConsoleEnabled(false);
        LogBuffer::instance().clear();
        // TrayService keeps its state in statics, so what an earlier test left is dropped before
        // this fixture's host and engine go in. Both must be set before init() runs.
        TrayService::resetForTesting();
        TrayService::setHost(&m_host);
        TrayService::setEngine(&m_core);
        // Nothing answers the node switch: a port that was free a moment ago.
        testbed::PanelSimulator closed;
        // Starting the simulator gets a port from the system, and stopping it frees the port
        // again, so a connection there is refused quickly.
        closed.start();
        const quint16 port = closed.port();
        closed.stop();
        // The port is captured by value because the simulator ends with SetUp(), while this
        // function is called later.
        SingboxClashApi::setAddressSource([port] { return QStringLiteral("127.0.0.1:%1").arg(port); });
        task_wait::run(TrayService::init());
    }
    void TearDown() override {
        // Runs while the host and the engine are still set. The pointers are cleared afterwards,
        // since both are members of the fixture and would otherwise dangle in the service.
        task_wait::run(TrayService::destroy());
        TrayService::resetForTesting();
        TrayService::setHost(nullptr);
        TrayService::setEngine(nullptr);
        SingboxClashApi::setAddressSource({});
    }

    // Members are destroyed in reverse order, so the folder, the clock and the proxy fake outlive
    // the engine and the tray host.
    TempAppDir m_appDir;
    ManualClock m_clock;
    FakeSystemProxy m_proxy;
    SingboxService m_core;
    QtTrayHost m_host;
};

// Each case starts with HK 01 as the only mark, clicks one item and names the marks that must show
// once the outcome is in. Only the last case changes the state, so only there a mark is added.
TEST_F(QtTrayMarks, EveryClickLeavesTheMarksOfTheState) {
    const QString proxy = t("tray.system_proxy");
    const QString tun = t("tray.enhanced_mode");
    struct Case {
        const char* name;
        bool coreUp;
        bool guarded;  // clicked within 200 ms of the menu's hand-over
        QString item;
        // Listed in menu order, which is why the proxy item stands before the node in the last
        // case.
        QStringList marks;
        // Returns true at once where the click must have no outcome to wait for; the settle()
        // after the wait then gives any stray effect its chance to show.
        std::function<bool()> settled;  // the click's outcome has happened
    } cases[] = {
        {"guarded proxy click", true, true, proxy, {"HK 01"}, [] { return true; }},
        {"guarded enhanced-mode click", true, true, tun, {"HK 01"}, [] { return true; }},
        {"enhanced mode asked, nobody agrees", true, false, tun, {"HK 01"}, [] { return true; }},
        {"proxy refused without a core",
         false,
         false,
         proxy,
         {"HK 01"},
         [] { return logged(QStringLiteral("[Tray] toggle system proxy failed: ")); }},
        {"node switch the core does not take",
         true,
         false,
         QStringLiteral("JP 02"),
         {"HK 01"},
         [] { return logged(QStringLiteral("[Tray] switch node failed: ")); }},
        {"proxy set", true, false, proxy, {proxy, "HK 01"}, [this] { return m_proxy.calls.size() == 1; }},
    };
    int tunAsked = 0;
    // The connection's context object. It is declared after tunAsked and so destroyed first, which
    // ends the connection before the captured counter goes.
    QObject receiver;
    QObject::connect(&TrayService::events(), &TrayEvents::enhancedModeToggleRequested, &receiver, [&] { ++tunAsked; });
    for (const auto& c : cases) {
        LogBuffer::instance().clear();
        m_proxy.calls.clear();
        EngineTestAccess::setCoreUp(m_core, c.coreUp);
        // Hands over the same state for every case: two nodes, HK 01 chosen, both modes off. The
        // guard time counts from here.
        task_wait::run(TrayService::updateState({"HK 01", "JP 02"}, true, QStringLiteral("HK 01"), false, false));
        // 300 ms is past the 200 ms guard, so the click is acted on. In a guarded case the clock
        // stands still and the click comes at 0 ms.
        if (!c.guarded) m_clock.advance(std::chrono::milliseconds(300));
        QMenu* menu = m_host.menu();
        ASSERT_NE(menu, nullptr);
        // Checks the starting point: a mark left by the previous case would show here and not be
        // blamed on this click.
        ASSERT_EQ(marks(menu), QStringList{"HK 01"}) << c.name;
        QAction* action = findAction(menu, c.item);
        ASSERT_NE(action, nullptr) << c.name;
        const int asked = tunAsked;
        // trigger() acts as a user's click, so Qt flips the item's own check mark first. For JP 02
        // the failed switch must bring the mark back to HK 01.
        action->trigger();
        EXPECT_TRUE(waitFor(c.settled)) << c.name;
        ManualClock::settle();
        // The menu is asked for again, as the host may have built a new one since the click.
        EXPECT_EQ(marks(m_host.menu()), c.marks) << c.name << ": " << marks(m_host.menu()).join(", ").toStdString();
        // The counter runs over all cases, so the difference is taken. Only the unguarded
        // enhanced-mode click may send the request, once; the guarded one must send none.
        EXPECT_EQ(tunAsked - asked, !c.guarded && c.item == tun ? 1 : 0) << c.name;
    }
}

}  // namespace
