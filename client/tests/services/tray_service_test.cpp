// The tray: the menu for each connection state, the 200 ms guard of the switch items, the
// proxy commands for terminals, and what the items call.
#include "services/tray_service.h"
#include "panel/panel_simulator.h"
#include "platform/app_logger.h"
#include "services/i18n.h"
#include "services/singbox/singbox_clash_api.h"
#include "services/singbox/singbox_service.h"
#include "support/engine_access.h"
#include "support/fake_process_runner.h"
#include "support/fake_system_proxy.h"
#include "support/fake_window_manager.h"
#include "support/manual_clock.h"
#include "support/task_wait.h"
#include "support/temp_app_dir.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using tray_host::MenuItem;
using Kind = MenuItem::Kind;

// Labels go through the translation lookup instead of being written out, so the expectations hold
// whichever language is active.
QString t(const char* key) { return i18n::tr(QString::fromLatin1(key)); }

// "label show", "sep", "check proxy on", "sub nodes[A*,B]", "label cmd off": one word per
// item, so a table reads like the menu.
QStringList describe(const std::vector<MenuItem>& menu) {
    QStringList out;
    for (const auto& item : menu) {
        switch (item.kind) {
        case Kind::separator: out << QStringLiteral("sep"); break;
        // Only labels carry the "off" mark; the enabled flag of a check item or a submenu does not
        // reach the text.
        case Kind::label:
            out << QStringLiteral("label ") + item.label + (item.enabled ? QString() : QStringLiteral(" off"));
            break;
        case Kind::check:
            out << QStringLiteral("check ") + item.label + (item.checked ? QStringLiteral(" on") : QString());
            break;
        // Children HK 01 and JP 02 with the second one checked give "[HK 01,JP 02*]" after the
        // submenu's label. Only the label and check mark of a child are shown.
        case Kind::submenu: {
            QStringList names;
            for (const auto& child : item.children)
                names << child.label + (child.checked ? QStringLiteral("*") : QString());
            out << QStringLiteral("sub ") + item.label + QLatin1Char('[') + names.join(QLatin1Char(',')) +
                       QLatin1Char(']');
            break;
        }
        }
    }
    return out;
}

// Looks one level deep, taking an item before its children, and the first match wins. The pointer
// leads into the vector passed in, so it is good only while that vector is neither changed nor
// destroyed. Null means that no item has the label.
const MenuItem* find(const std::vector<MenuItem>& menu, const QString& label) {
    for (const auto& item : menu) {
        if (item.label == label) return &item;
        for (const auto& child : item.children)
            if (child.label == label) return &child;
    }
    return nullptr;
}

// TrayService is reached through static calls, so its state would carry over from one test to the
// next; the fixture resets it on both sides of each test and lends it a recording host and an
// engine of its own.
class TrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_logger::appLogger().setConsoleEnabled(false);
        TrayService::resetForTesting();
        TrayService::setHost(&host);
        TrayService::setEngine(&m_core);
    }
    // This runs before the fixture's members are destroyed, so the service lets go of host and
    // m_core while both still exist.
    void TearDown() override {
        TrayService::resetForTesting();
        TrayService::setHost(nullptr);
        TrayService::setEngine(nullptr);
    }
    // A failed ASSERT here leaves only this helper, not the test that called it; the test runs on
    // with its failure recorded.
    void click(const QString& label) {
        const MenuItem* item = find(host.menu(), label);
        ASSERT_NE(item, nullptr) << label.toStdString();
        ASSERT_TRUE(item->onClick);
        // The click may change the menu that item points into, so item is not used after this
        // call.
        item->onClick();
        ManualClock::settle();
    }

    TempAppDir appDir;
    ManualClock clock;
    SingboxService m_core;
    tray_host::RecordingTrayHost host;
};

// One tray goes through all the rows in turn, so each menu must follow from the latest state
// alone. The switch items appear only when connected, the node submenu only when there are nodes,
// and the two copy items are always there but enabled only when connected.
TEST_F(TrayTest, MenuForEachState) {
    const QString show = QStringLiteral("label ") + t("tray.show_window");
    const QString cmd = QStringLiteral("label ") + t("tray.copy_export_cmd");
    const QString ps = QStringLiteral("label ") + t("tray.copy_export_powershell");
    const QString quit = QStringLiteral("label ") + t("tray.quit");
    const QString proxy = QStringLiteral("check ") + t("tray.system_proxy");
    const QString tun = QStringLiteral("check ") + t("tray.enhanced_mode");
    const QString nodes = QStringLiteral("sub ") + t("tray.node_submenu");
    struct Case {
        const char* name;
        QStringList nodes;
        bool connected;
        std::optional<QString> selected;
        bool systemProxy;
        bool tun;
        QStringList menu;
    } cases[] = {
        {"not connected, no nodes",
         {},
         false,
         std::nullopt,
         false,
         false,
         {show, "sep", cmd + " off", ps + " off", "sep", quit}},
        {"not connected, nodes given",
         {"HK 01", "JP 02"},
         false,
         QStringLiteral("JP 02"),
         false,
         false,
         {show, "sep", nodes + "[HK 01,JP 02*]", "sep", cmd + " off", ps + " off", "sep", quit}},
        {"connected, proxy on, no nodes",
         {},
         true,
         std::nullopt,
         true,
         false,
         {show, "sep", proxy + " on", tun, "sep", cmd, ps, "sep", quit}},
        {"connected, both on, a node chosen",
         {"HK 01", "JP 02"},
         true,
         QStringLiteral("HK 01"),
         true,
         true,
         {show, "sep", proxy + " on", tun + " on", "sep", nodes + "[HK 01*,JP 02]", "sep", cmd, ps, "sep", quit}},
        {"a selection outside the list marks nothing",
         {"HK 01"},
         true,
         QStringLiteral("US 09"),
         false,
         false,
         {show, "sep", proxy, tun, "sep", nodes + "[HK 01]", "sep", cmd, ps, "sep", quit}},
    };
    task_wait::run(TrayService::init());
    EXPECT_EQ(host.title(), QStringLiteral("TOVRA"));
    EXPECT_EQ(host.icon(), QStringLiteral(":/assets/tray_icon.ico"));
    for (const auto& c : cases) {
        task_wait::run(TrayService::updateState(c.nodes, c.connected, c.selected, c.systemProxy, c.tun));
        EXPECT_EQ(describe(host.menu()), c.menu) << c.name << "\n" << describe(host.menu()).join(" | ").toStdString();
    }
}

TEST_F(TrayTest, UpdateBeforeInitStoresNothing) {
    task_wait::run(TrayService::updateState({"HK 01"}, true, QStringLiteral("HK 01"), true, true));
    EXPECT_FALSE(host.present());
    task_wait::run(TrayService::init());
    // Six entries are show, separator, two copy items, separator and quit. Had the earlier call
    // been kept, the switches and the node submenu with their separators would make it eleven.
    EXPECT_EQ(describe(host.menu()).size(), 6) << "the menu of a client that was never connected";
    // The next call after creation brings the menu up to date.
    task_wait::run(TrayService::updateState({"HK 01"}, true, QStringLiteral("HK 01"), false, false));
    // The proxy switch is in the menu only when connected, so finding it shows that this update
    // was taken.
    EXPECT_NE(find(host.menu(), t("tray.system_proxy")), nullptr);
}

TEST_F(TrayTest, SwitchItemsIgnoreClicksForTwoHundredMillisecondsAfterTheLastRebuild) {
    FakeProcessRunner runner;
    // The fake is handed to nobody: it is in place from its construction, and so has to live
    // through all the clicks below.
    FakeSystemProxy proxy;
    QList<bool> toggled;
    // The connections end with this object, so the shared events() object keeps no lambda that
    // refers to locals of a finished test.
    QObject receiver;
    QObject::connect(&TrayService::events(), &TrayEvents::systemProxyToggled, &receiver,
                     [&](bool on) { toggled << on; });
    QList<bool> tunAsked;
    QObject::connect(&TrayService::events(), &TrayEvents::enhancedModeToggleRequested, &receiver,
                     [&](bool on) { tunAsked << on; });
    // Connected: the engine sets the proxy only over a core that is up.
    EngineTestAccess::setCoreUp(m_core, true);
    // A destructor does this so that the core is marked down again even when an ASSERT leaves the
    // test early, and before m_core itself goes.
    struct CoreDown {
        SingboxService& core;
        ~CoreDown() { EngineTestAccess::setCoreUp(core, false); }
    } coreDown{m_core};
    task_wait::run(TrayService::init());
    task_wait::run(TrayService::updateState({}, true, std::nullopt, false, false));  // t = 0

    click(t("tray.system_proxy"));
    click(t("tray.enhanced_mode"));
    EXPECT_TRUE(proxy.calls.isEmpty());
    EXPECT_TRUE(tunAsked.isEmpty());

    clock.advance(std::chrono::milliseconds(150));
    task_wait::run(TrayService::updateState({}, true, std::nullopt, false, false));  // t = 150
    clock.advance(std::chrono::milliseconds(100));                                   // t = 250
    // At t = 250 the first rebuild is 250 ms old but the one at t = 150 only 100 ms, so the click
    // must still be ignored.
    click(t("tray.system_proxy"));
    EXPECT_TRUE(proxy.calls.isEmpty()) << "the guard runs from the latest rebuild, not the first";
    EXPECT_TRUE(TrayService::menuGuarded());

    // Exactly 200 ms after the rebuild at t = 150, the guard is already over: the limit itself is
    // not guarded.
    clock.advance(std::chrono::milliseconds(100));  // t = 350
    EXPECT_FALSE(TrayService::menuGuarded());
    click(t("tray.system_proxy"));
    EXPECT_EQ(proxy.calls, QStringList({"set 127.0.0.1:12450"}));
    EXPECT_EQ(toggled, QList<bool>{true});
    // Looked up afresh, because the click changes the menu; the mark must appear without another
    // updateState call.
    const MenuItem* item = find(host.menu(), t("tray.system_proxy"));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->checked);

    // The enhanced-mode item only asks the home screen, with the opposite state.
    clock.advance(std::chrono::milliseconds(200));
    click(t("tray.enhanced_mode"));
    // A single entry also shows that the click ignored at t = 0 was dropped, not kept for later.
    EXPECT_EQ(tunAsked, QList<bool>{true});
}

TEST_F(TrayTest, ProxyCommandsForPort12450) {
    // In cmd the quotes around the whole name=value pair keep the space before && out of the
    // value. HTTP and SOCKS5 share the one port.
    EXPECT_EQ(
        TrayService::cmdProxyCommand(),
        QStringLiteral("set \"http_proxy=http://127.0.0.1:12450\" && set \"https_proxy=http://127.0.0.1:12450\" && "
                       "set \"all_proxy=socks5://127.0.0.1:12450\" && set \"no_proxy=localhost,127.0.0.1\""));
    EXPECT_EQ(TrayService::powerShellProxyCommand(),
              QStringLiteral("$env:http_proxy=\"http://127.0.0.1:12450\"; $env:https_proxy=\"http://127.0.0.1:12450\"; "
                             "$env:all_proxy=\"socks5://127.0.0.1:12450\"; $env:no_proxy=\"localhost,127.0.0.1\""));
    task_wait::run(TrayService::init());
    // The copy items are enabled only when connected. The click follows with no time passed, so it
    // also shows that the 200 ms guard does not cover them.
    task_wait::run(TrayService::updateState({}, true, std::nullopt, false, false));
    click(t("tray.copy_export_powershell"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), TrayService::powerShellProxyCommand());
}

TEST_F(TrayTest, ARejectedNodeSwitchKeepsTheCheckMark) {
    testbed::PanelSimulator closed;  // only to find a port with nothing on it
    closed.start();
    const quint16 port = closed.port();
    closed.stop();
    // The source is global to the process, which is why the end of the test sets it back to empty.
    SingboxClashApi::setAddressSource([port] { return QStringLiteral("127.0.0.1:%1").arg(port); });
    QStringList told;
    QObject receiver;
    QObject::connect(&TrayService::events(), &TrayEvents::nodeSwitched, &receiver,
                     [&](const QString& name) { told << name; });
    // Emptied first, so that a warning logged by an earlier test cannot satisfy the wait below.
    LogBuffer::instance().clear();
    task_wait::run(TrayService::init());
    task_wait::run(TrayService::updateState({"HK 01", "JP 02"}, true, QStringLiteral("HK 01"), false, false));
    click(QStringLiteral("JP 02"));
    // Wait for the failed request to be logged.
    bool warned = false;
    // The request uses a real socket, which the manual clock does not drive, so the wait is
    // measured in real time and gives up after 5 seconds.
    QElapsedTimer waited;
    waited.start();
    while (!warned && waited.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
        for (const auto& e : LogBuffer::instance().entries())
            warned |= e.message.contains("[Tray] switch node failed: ");
    }
    EXPECT_TRUE(warned);
    // A failed switch is not announced, and the mark stays on HK 01, the node last reported as
    // selected.
    EXPECT_TRUE(told.isEmpty());
    EXPECT_TRUE(find(host.menu(), QStringLiteral("HK 01"))->checked);
    EXPECT_FALSE(find(host.menu(), QStringLiteral("JP 02"))->checked);
    SingboxClashApi::setAddressSource({});
}

TEST_F(TrayTest, LeftClickBringsTheWindowBack) {
    FakeWindowManager windows;
    task_wait::run(TrayService::init());
    ASSERT_TRUE(host.onEvent);
    host.onEvent(QStringLiteral("click"));
    ManualClock::settle();
    // The order counts as well: the window returns to the taskbar, is shown, and only then takes
    // the focus.
    EXPECT_EQ(windows.calls, QStringList({"skipTaskbar off", "show", "focus"}));
    host.onEvent(QStringLiteral("right-click"));
    // The count covers both events, so the left click opened no menu.
    EXPECT_EQ(host.popUps(), 1);
    task_wait::run(TrayService::destroy());
    EXPECT_FALSE(host.present());
    EXPECT_FALSE(TrayService::initialized());
}

}  // namespace
