// The tray as a view of the connection: its menu for each state of the connection, rebuilt
// only when what it shows changes, the 200 ms guard of the switch items, the proxy commands
// for terminals, what each item asks of the connection, and nothing of an account after the
// connection closed; on the desktop's own menu, the marks after every click.
#include "shell/tray_menu.h"

#include "shell/qt_tray_host.h"
#include "support/fake_clash_engine.h"
#include "support/fake_window_manager.h"
#include "support/task_wait.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>

namespace {

using tray_host::MenuItem;
using Kind = MenuItem::Kind;

QString t(const char* key) { return i18n::tr(QString::fromLatin1(key)); }

// "label show", "sep", "check proxy on", "sub nodes[A*,B]", "label cmd off": one word per
// item, so a table reads like the menu.
QStringList describe(const std::vector<MenuItem>& menu) {
    QStringList out;
    for (const auto& item : menu) {
        switch (item.kind) {
        case Kind::separator: out << QStringLiteral("sep"); break;
        case Kind::label:
            out << QStringLiteral("label ") + item.label + (item.enabled ? QString() : QStringLiteral(" off"));
            break;
        case Kind::check:
            out << QStringLiteral("check ") + item.label + (item.checked ? QStringLiteral(" on") : QString());
            break;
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

const MenuItem* find(const std::vector<MenuItem>& menu, const QString& label) {
    for (const auto& item : menu) {
        if (item.label == label) return &item;
        for (const auto& child : item.children)
            if (child.label == label) return &child;
    }
    return nullptr;
}

class TrayMenuTest : public SelectorFixture {
protected:
    void SetUp() override {
        SelectorFixture::SetUp();
        TrayService::setHost(&host);
        m_engine.daemon = true;
        m_engine.running = true;
    }
    void TearDown() override {
        m_menu.reset();
        task_wait::run(TrayService::destroy());
        TrayService::setHost(nullptr);
        SelectorFixture::TearDown();
    }
    // The tray of a client whose connection shows this.
    void show(bool connected, QStringList members, std::optional<QString> selected, bool proxyOn, bool tunOn) {
        ConnectionProbe::startFrom(conn, connected, threeNodes());
        ConnectionProbe::proxyOn(conn, proxyOn);
        ConnectionProbe::tunOn(conn, tunOn);
        ConnectionProbe::selector(conn, std::move(members), std::move(selected));
        ManualClock::settle();
    }
    // A click once the guard has passed.
    void click(const QString& label) {
        m_clock.advance(TrayService::kMenuGuard + std::chrono::milliseconds(1));
        const MenuItem* item = find(host.menu(), label);
        ASSERT_NE(item, nullptr) << label.toStdString();
        ASSERT_TRUE(item->onClick);
        item->onClick();
        ManualClock::settle();
    }
    void makeTray() {
        m_menu = std::make_unique<TrayMenu>(conn);
        task_wait::run(TrayService::init());
    }

    tray_host::RecordingTrayHost host;
    Connection conn{m_core};
    std::unique_ptr<TrayMenu> m_menu;

    const QString show_ = QStringLiteral("label ") + t("tray.show_window");
    const QString cmd = QStringLiteral("label ") + t("tray.copy_export_cmd");
    const QString ps = QStringLiteral("label ") + t("tray.copy_export_powershell");
    const QString quit = QStringLiteral("label ") + t("tray.quit");
    const QString proxy = QStringLiteral("check ") + t("tray.system_proxy");
    const QString tun = QStringLiteral("check ") + t("tray.enhanced_mode");
    const QString nodes = QStringLiteral("sub ") + t("tray.node_submenu");
    const QStringList signedOutMenu{show_, "sep", cmd + " off", ps + " off", "sep", quit};
};

TEST_F(TrayMenuTest, MenuForEachStateOfTheConnection) {
    struct Case {
        const char* name;
        QStringList members;
        bool connected;
        std::optional<QString> selected;
        bool systemProxy;
        bool tun;
        QStringList menu;
    } cases[] = {
        {"not connected, no members", {}, false, std::nullopt, false, false, signedOutMenu},
        {"not connected, members known",
         {"HK 01", "JP 02"},
         false,
         QStringLiteral("JP 02"),
         false,
         false,
         {show_, "sep", nodes + "[HK 01,JP 02*]", "sep", cmd + " off", ps + " off", "sep", quit}},
        {"connected, proxy on, no members",
         {},
         true,
         std::nullopt,
         true,
         false,
         {show_, "sep", proxy + " on", tun, "sep", cmd, ps, "sep", quit}},
        {"connected, both on, a node chosen",
         {"HK 01", "JP 02"},
         true,
         QStringLiteral("HK 01"),
         true,
         true,
         {show_, "sep", proxy + " on", tun + " on", "sep", nodes + "[HK 01*,JP 02]", "sep", cmd, ps, "sep", quit}},
        {"a selection outside the list marks nothing",
         {"HK 01"},
         true,
         QStringLiteral("US 09"),
         false,
         false,
         {show_, "sep", proxy, tun, "sep", nodes + "[HK 01]", "sep", cmd, ps, "sep", quit}},
    };
    // Before the icon exists nothing is handed over; then the menu of a connection never opened.
    m_menu = std::make_unique<TrayMenu>(conn);
    EXPECT_FALSE(host.present());
    task_wait::run(TrayService::init());
    EXPECT_EQ(host.title(), QStringLiteral("TOVRA"));
    EXPECT_EQ(host.icon(), QStringLiteral(":/assets/tray_icon.ico"));
    EXPECT_EQ(describe(host.menu()), signedOutMenu);
    for (const auto& c : cases) {
        show(c.connected, c.members, c.selected, c.systemProxy, c.tun);
        EXPECT_EQ(describe(host.menu()), c.menu) << c.name << "\n" << describe(host.menu()).join(" | ").toStdString();
    }
}

TEST_F(TrayMenuTest, RebuiltOnlyWhenWhatItShowsChanges) {
    makeTray();
    show(true, {"HK 01", "JP 02"}, QStringLiteral("HK 01"), false, false);
    const int sets = host.menuSets();
    // Latencies and the groups' members in use change often; the menu shows neither.
    conn.setLatencies({{QStringLiteral("HK 01"), 80}});
    conn.mergeGroupNows({{kAuto, QStringLiteral("HK 01")}});
    ManualClock::settle();
    EXPECT_EQ(host.menuSets(), sets);
    conn.setSystemProxy(true);
    ManualClock::settle();
    EXPECT_EQ(host.menuSets(), sets + 1);
    EXPECT_TRUE(find(host.menu(), t("tray.system_proxy"))->checked);
}

// Each item is one request to the connection; the switch items ignore clicks until 200 ms
// after the last menu was handed over.
TEST_F(TrayMenuTest, ItemsAskTheConnectionAndTheSwitchesWaitOutTheGuard) {
    makeTray();
    show(true, m_engine.members, QStringLiteral("HK 01"), false, false);  // t = 0
    const auto clickNow = [&](const QString& label) {
        find(host.menu(), label)->onClick();
        ManualClock::settle();
    };
    clickNow(t("tray.system_proxy"));
    clickNow(t("tray.enhanced_mode"));
    EXPECT_TRUE(m_engine.calls.isEmpty());
    m_clock.advance(std::chrono::milliseconds(150));
    conn.setSystemProxy(true);
    conn.setSystemProxy(false);  // two rebuilds, the later at t = 150
    ManualClock::settle();
    m_clock.advance(std::chrono::milliseconds(100));  // t = 250
    clickNow(t("tray.system_proxy"));
    EXPECT_TRUE(m_engine.calls.isEmpty()) << "the guard runs from the latest rebuild, not the first";
    EXPECT_TRUE(TrayService::menuGuarded());

    click(t("tray.system_proxy"));
    EXPECT_EQ(m_engine.calls, QStringList({"setProxy"}));
    EXPECT_TRUE(conn.systemProxy());
    EXPECT_TRUE(find(host.menu(), t("tray.system_proxy"))->checked);

    // Enhanced mode restarts the core behind the cleared proxy, as the home card's switch.
    m_engine.calls.clear();
    click(t("tray.enhanced_mode"));
    ASSERT_TRUE(test_support::waitUntil([&] { return !conn.tunToggling(); }));
    EXPECT_EQ(m_engine.calls, QStringList({"clearProxy", "stop", "connect 3 tun=1 reuse", "setProxy"}));
    ManualClock::settle();
    EXPECT_TRUE(find(host.menu(), t("tray.enhanced_mode"))->checked);

    // A node: switched in the core and remembered; the mark follows.
    click(QStringLiteral("JP 02"));
    EXPECT_EQ(m_engine.switches.last(), QStringLiteral("JP 02"));
    EXPECT_EQ(saved(), QStringLiteral("JP 02"));
    EXPECT_TRUE(find(host.menu(), QStringLiteral("JP 02"))->checked);

    // A switch the core refuses keeps the mark where the core still is.
    m_engine.switchFails = true;
    click(QStringLiteral("US 03"));
    EXPECT_TRUE(find(host.menu(), QStringLiteral("JP 02"))->checked);
    EXPECT_FALSE(find(host.menu(), QStringLiteral("US 03"))->checked);
    EXPECT_EQ(conn.selectedNode(), QStringLiteral("JP 02"));
}

TEST_F(TrayMenuTest, ProxyCommandsNameTheCoresPort) {
    EXPECT_EQ(
        TrayMenu::cmdProxyCommand(12450),
        QStringLiteral("set \"http_proxy=http://127.0.0.1:12450\" && set \"https_proxy=http://127.0.0.1:12450\" && "
                       "set \"all_proxy=socks5://127.0.0.1:12450\" && set \"no_proxy=localhost,127.0.0.1\""));
    EXPECT_EQ(TrayMenu::powerShellProxyCommand(12450),
              QStringLiteral("$env:http_proxy=\"http://127.0.0.1:12450\"; $env:https_proxy=\"http://127.0.0.1:12450\"; "
                             "$env:all_proxy=\"socks5://127.0.0.1:12450\"; $env:no_proxy=\"localhost,127.0.0.1\""));
    makeTray();
    show(true, {}, std::nullopt, false, false);
    click(t("tray.copy_export_powershell"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), TrayMenu::powerShellProxyCommand(m_core.inboundPort()));
}

// Once the connection has closed (a sign-out), the menu shows the signed-out state, and the
// items of a menu made before it (still open on the desktop) start no core, set no proxy and
// switch no node.
TEST_F(TrayMenuTest, AfterTheConnectionClosedNothingOfTheAccountIsOffered) {
    makeTray();
    show(true, m_engine.members, QStringLiteral("HK 01"), true, false);
    const std::vector<MenuItem> before = host.menu();
    conn.close();
    ManualClock::settle();
    EXPECT_EQ(describe(host.menu()), signedOutMenu);
    m_engine.calls.clear();
    m_clock.advance(std::chrono::milliseconds(300));
    for (const QString& label : {t("tray.system_proxy"), t("tray.enhanced_mode"), QStringLiteral("JP 02")}) {
        const MenuItem* item = find(before, label);
        ASSERT_NE(item, nullptr) << label.toStdString();
        item->onClick();
    }
    ManualClock::settle();
    m_clock.advance(std::chrono::seconds(5));
    EXPECT_TRUE(m_engine.calls.isEmpty()) << m_engine.calls.join(", ").toStdString();
    EXPECT_TRUE(m_engine.switches.isEmpty());
    EXPECT_EQ(describe(host.menu()), signedOutMenu);
}

TEST_F(TrayMenuTest, LeftClickBringsTheWindowBack) {
    FakeWindowManager windows;
    task_wait::run(TrayService::init());
    ASSERT_TRUE(host.onEvent);
    host.onEvent(QStringLiteral("click"));
    ManualClock::settle();
    EXPECT_EQ(windows.calls, QStringList({"skipTaskbar off", "show", "focus"}));
    host.onEvent(QStringLiteral("right-click"));
    EXPECT_EQ(host.popUps(), 1);
    task_wait::run(TrayService::destroy());
    EXPECT_FALSE(host.present());
    EXPECT_FALSE(TrayService::initialized());
}

// ---- the desktop's own menu ----

// The checked items of a menu and its submenus, in order.
QStringList marks(const QMenu* menu) {
    QStringList out;
    for (QAction* action : menu->actions()) {
        if (action->menu()) out << marks(action->menu());
        else if (action->isCheckable() && action->isChecked()) out << action->text();
    }
    return out;
}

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

// Qt flips a check item on every click, but after each click, whatever came of it, the menu
// shows the state the connection holds.
class QtTrayMarks : public SelectorFixture {
protected:
    void SetUp() override {
        SelectorFixture::SetUp();
        TrayService::setHost(&m_host);
        m_menu = std::make_unique<TrayMenu>(conn);
        task_wait::run(TrayService::init());
    }
    void TearDown() override {
        m_menu.reset();
        task_wait::run(TrayService::destroy());
        TrayService::setHost(nullptr);
        SelectorFixture::TearDown();
    }

    QtTrayHost m_host;
    Connection conn{m_core};
    std::unique_ptr<TrayMenu> m_menu;
};

TEST_F(QtTrayMarks, EveryClickLeavesTheMarksOfTheState) {
    const QString proxy = t("tray.system_proxy");
    const QString tun = t("tray.enhanced_mode");
    struct Case {
        const char* name;
        bool guarded;  // clicked within 200 ms of the menu's hand-over
        QString item;
        bool proxyFails, switchFails, tunRefused;
        QStringList marks;
    } cases[] = {
        {"guarded proxy click", true, proxy, false, false, false, {"HK 01"}},
        {"guarded enhanced-mode click", true, tun, false, false, false, {"HK 01"}},
        {"enhanced mode refused", false, tun, false, false, true, {"HK 01"}},
        {"proxy refused", false, proxy, true, false, false, {"HK 01"}},
        {"node switch the core does not take", false, QStringLiteral("JP 02"), false, true, false, {"HK 01"}},
        {"proxy set", false, proxy, false, false, false, {proxy, "HK 01"}},
    };
    m_engine.daemon = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_engine.setProxyFails = c.proxyFails;
        m_engine.switchFails = c.switchFails;
        m_engine.refuseTun = c.tunRefused;
        m_engine.running = true;
        ConnectionProbe::startFrom(conn, true, threeNodes());
        ConnectionProbe::proxyOn(conn, false);
        ConnectionProbe::selector(conn, {QStringLiteral("HK 01"), QStringLiteral("JP 02")}, QStringLiteral("HK 01"));
        conn.setSystemProxy(false);  // a rebuild now
        ManualClock::settle();
        if (!c.guarded) m_clock.advance(std::chrono::milliseconds(300));
        QMenu* menu = m_host.menu();
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(marks(menu), QStringList{"HK 01"});
        QAction* action = findAction(menu, c.item);
        ASSERT_NE(action, nullptr);
        action->trigger();
        ASSERT_TRUE(test_support::waitUntil([&] { return !conn.tunToggling(); }));
        ManualClock::settle();
        EXPECT_EQ(marks(m_host.menu()), c.marks) << marks(m_host.menu()).join(", ").toStdString();
    }
}

}  // namespace
