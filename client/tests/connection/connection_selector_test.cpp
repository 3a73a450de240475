// The selector polling, node choice, latencies, and the two switches with the service offer,
// on the connection alone, against a recording engine whose Clash API answers as scripted
// and a clock the test moves.
#include "shell/client_session.h"
#include "support/fake_clash_engine.h"
#include "support/off_loop_work.h"

namespace {

// Puts a Connection straight into a wanted state through ConnectionProbe, starts one of its flows
// with launch(), which returns a done flag instead of waiting, and then moves the clock to the
// exact moment a wait should end. The fake engine is scripted through its fields and records the
// calls, and the switching tests compare that record as an ordered list, because the order of
// clearing the proxy, stopping and starting is the point. The engine and the preferences outlive a
// block or table row, so each one sets or clears what it depends on. The second fixture keeps the
// manual clock but sends the Clash API requests to a real process.
class ConnectionSelectorTest : public SelectorFixture {};

// ---- selector polling ----

TEST_F(ConnectionSelectorTest, PollingWaitsForTheSelectorAndNoticesADeadCore) {
    {
        // The core answers on its fifth attempt: 3 s, then four waits of 2 s.
        Connection conn(m_core);
        // Marks the connection as connected without a fetch or a start, so the polling is the only
        // flow that touches the engine.
        ConnectionProbe::startFrom(conn, true);
        m_engine.running = true;
        // Counted from zero: calls 0 to 3 get no answer and the fifth call is the first to get
        // one.
        m_engine.groupAnswersFrom = 4;
        m_engine.now = QStringLiteral("HK 01");
        const test_support::OffLoopWork work;
        auto done = launch(conn.fetchSelectorInfo());
        // The attempts fall at 3, 5, 7, 9 and 11 s. At 10999 ms four have been made, and the next
        // millisecond brings the fifth.
        m_clock.advance(10999ms);
        EXPECT_EQ(m_engine.groupInfoCalls, 4);
        EXPECT_TRUE(conn.selectorMembers().isEmpty());
        m_clock.advance(1ms);
        EXPECT_EQ(m_engine.groupInfoCalls, 5);
        EXPECT_EQ(conn.selectorMembers(), m_engine.members);
        EXPECT_EQ(conn.selectedNode(), QStringLiteral("HK 01"));
        EXPECT_TRUE(*done);
        // The fourth and the fifth attempt each asked whether the core runs; the first three give
        // it time to come up without asking.
        EXPECT_EQ(m_engine.count(QStringLiteral("isRunning")), 2) << "asked from the fourth attempt on";
        EXPECT_EQ(logLines(QStringLiteral("group info is null")).size(), 4);
        EXPECT_EQ(work.offLoopRuns(Connection::kSelectorReadWork), 1) << "the one answer read off the loop";
        // The line tells the count and the member in use; the names themselves stay out.
        EXPECT_EQ(logLines(QStringLiteral("attempt 4: now=\"HK 01\", members=4")).size(), 1);
        EXPECT_TRUE(logLines(QStringLiteral("JP 02")).isEmpty());
    }
    {
        // The core is gone when the fourth attempt asks: not connected, the proxy cleared.
        m_engine.calls.clear();
        Connection conn(m_core);
        ConnectionProbe::startFrom(conn, true);
        ConnectionProbe::proxyOn(conn, true);
        m_engine.running = false;
        m_engine.groupInfoCalls = 0;
        m_engine.groupAnswersFrom = 100;
        auto done = launch(conn.fetchSelectorInfo());
        // 3 s and three waits of 2 s lead to the fourth attempt. It asks whether the core runs
        // before it asks for the group, so the group count stays at 3.
        m_clock.advance(9s);
        EXPECT_TRUE(*done);
        EXPECT_EQ(m_engine.groupInfoCalls, 3);
        EXPECT_FALSE(conn.connected());
        EXPECT_FALSE(conn.systemProxy()) << "no system proxy left on the dead core's port";
        // The core is asked about twice before the proxy goes, and no stop is recorded, since
        // there is nothing left to stop.
        EXPECT_EQ(m_engine.calls, QStringList({"isRunning", "isRunning", "clearProxy"}));
        EXPECT_EQ(logLines(QStringLiteral("[SelectorInfo] core stopped, abort polling")).size(), 1);
        // Nothing asked for its end: the card tells why.
        EXPECT_EQ(conn.engineFailure(), i18n::tr(QStringLiteral("singbox.core_exited")));
    }
    {
        // Fifteen attempts without an answer, then a warning; a question that fails counts as
        // running.
        Connection conn(m_core);
        ConnectionProbe::startFrom(conn, true);
        // From the fourth attempt on the question itself fails. That must not be taken for a dead
        // core, so the polling goes on to its limit and the connection stays connected.
        m_engine.isRunningFails = true;
        m_engine.groupInfoCalls = 0;
        auto done = launch(conn.fetchSelectorInfo());
        // 3 s and fourteen waits of 2 s make 31 s, the moment of the fifteenth attempt. The flow
        // is over at once, with no further wait after the last try.
        m_clock.advance(31s);
        EXPECT_TRUE(*done);
        EXPECT_EQ(m_engine.groupInfoCalls, 15);
        EXPECT_TRUE(conn.connected());
        EXPECT_EQ(logLines(QStringLiteral("max retries reached (15)")).size(), 1);
    }
}

TEST_F(ConnectionSelectorTest, AnOlderPollingGenerationWritesNothing) {
    Connection conn(m_core);
    ConnectionProbe::startFrom(conn, true);
    // Each answer takes a second, which leaves a gap between question and answer for the newer
    // polling to start in.
    m_engine.groupInfoDelayMs = 1000;
    m_engine.members = {kAuto, QStringLiteral("old")};
    auto older = launch(conn.fetchSelectorInfo());
    // The older loop asked at 3.0 s and its answer is due at 4.0 s, so at 3.5 s it is in flight.
    m_clock.advance(3500ms);  // the older loop's question is on its way
    auto newer = launch(conn.fetchSelectorInfo());
    m_engine.members = {kAuto, QStringLiteral("new")};
    // Now at 4.1 s: the older answer has arrived, while the newer loop, started at 3.5 s, has not
    // asked yet. Any members shown here could only come from the older one.
    m_clock.advance(600ms);
    EXPECT_TRUE(*older);
    EXPECT_TRUE(conn.selectorMembers().isEmpty()) << "the older answer arrived after the newer start";
    // The newer loop asks at 6.5 s and is answered at 7.5 s; this step reaches 8.1 s.
    m_clock.advance(4s);
    EXPECT_TRUE(*newer);
    EXPECT_EQ(conn.selectorMembers(), QStringList({kAuto, QStringLiteral("new")}));
}

TEST_F(ConnectionSelectorTest, SavedNodeIsRestoredOnlyWhenItAnswers) {
    // The core is switched to the saved node even when it turns out not to answer. That row
    // therefore expects two switches, JP 02 and then the automatic group, and the preference gone.
    // A saved name that is no longer a member is neither tried nor forgotten.
    const struct {
        const char* name;
        std::optional<QString> saved;
        QString now;
        // Nothing means the node does not answer when it is measured.
        std::optional<int> delay;  // of the saved node
        QStringList switches;
        QStringList measured;
        QString selected;
        std::optional<QString> savedAfter;
    } cases[] = {
        {"nothing saved", std::nullopt, kAuto, std::nullopt, {}, {}, kAuto, std::nullopt},
        {"not a member: left alone and kept", QStringLiteral("gone"), kAuto, 50, {}, {}, kAuto, QStringLiteral("gone")},
        {"equal to now: no probe",
         QStringLiteral("JP 02"),
         QStringLiteral("JP 02"),
         50,
         {},
         {},
         QStringLiteral("JP 02"),
         QStringLiteral("JP 02")},
        {"answers: restored",
         QStringLiteral("JP 02"),
         kAuto,
         120,
         {QStringLiteral("JP 02")},
         {QStringLiteral("JP 02")},
         QStringLiteral("JP 02"),
         QStringLiteral("JP 02")},
        {"no answer: automatic and forgotten",
         QStringLiteral("JP 02"),
         kAuto,
         std::nullopt,
         {QStringLiteral("JP 02"), kAuto},
         {QStringLiteral("JP 02")},
         kAuto,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_engine.switches.clear();
        m_engine.measured.clear();
        m_engine.delays.clear();
        m_engine.cached = {{QStringLiteral("HK 01"), 80}};  // keeps the latency pass from probing
        m_engine.now = c.now;
        // Reading saved needs no check of its own: each row that sets a delay also sets a saved
        // node.
        if (c.delay) m_engine.delays.insert(*c.saved, *c.delay);
        if (c.saved) prefs().setString(QStringLiteral("selected_node"), *c.saved);
        else prefs().remove(QStringLiteral("selected_node"));
        Connection conn(m_core);
        ConnectionProbe::startFrom(conn, true);
        auto done = launch(conn.fetchSelectorInfo());
        m_clock.advance(3s);
        EXPECT_TRUE(*done);
        EXPECT_EQ(m_engine.switches, c.switches);
        EXPECT_EQ(m_engine.measured, c.measured);
        EXPECT_EQ(conn.selectedNode(), c.selected);
        EXPECT_EQ(saved(), c.savedAfter);
        // The latency pass that follows the polling waits on the same clock. Ten seconds let it
        // run out before this connection is destroyed and the next row scripts the engine anew.
        m_clock.advance(10s);
    }
}

// The routing mode is the connection's: every core starts in the chosen one (the engine puts it
// in the configuration), so the polling after a start sets nothing; a change reaches the
// running core first and is kept only once the core took it, and a refusal is told.
TEST_F(ConnectionSelectorTest, TheRoutingModeIsChosenOnceAndEveryCoreStartsInIt) {
    prefs().setString(QStringLiteral("clash_mode"), QStringLiteral("global"));
    Connection conn(m_core);
    conn.open();
    // Opening the connection is enough to hand the stored mode to the core service, before any
    // core exists that could be switched.
    EXPECT_EQ(m_core.routingMode(), QStringLiteral("global"));
    ConnectionProbe::startFrom(conn, true);
    launch(conn.fetchSelectorInfo());
    m_clock.advance(3s);
    EXPECT_TRUE(m_engine.modes.isEmpty()) << "no switch after the start";

    // With a core running the change goes through the engine first. The connection, the core
    // service and the engine's record must then all agree.
    m_engine.running = true;
    EXPECT_TRUE(test_support::waitFor(conn.setRoutingMode(QStringLiteral("rule"))));
    EXPECT_EQ(m_engine.modes, QStringList({"rule"}));
    EXPECT_EQ(conn.routingMode(), QStringLiteral("rule"));
    EXPECT_EQ(m_core.routingMode(), QStringLiteral("rule"));

    // A refused change must leave both holders of the mode on the old value; otherwise the next
    // start would use a mode that the user was told had failed.
    m_engine.modeFails = true;
    EXPECT_FALSE(test_support::waitFor(conn.setRoutingMode(QStringLiteral("global"))));
    EXPECT_EQ(conn.routingMode(), QStringLiteral("rule"));
    EXPECT_EQ(m_core.routingMode(), QStringLiteral("rule"));
    EXPECT_EQ(lastToast(), i18n::tr(QStringLiteral("settings.mode_switch_failed")));

    // Without a core the choice is only kept, for the next start.
    m_engine.running = false;
    EXPECT_TRUE(test_support::waitFor(conn.setRoutingMode(QStringLiteral("global"))));
    // The two entries are "rule" and the refused "global": a refused attempt is recorded too. The
    // choice made without a core adds none.
    EXPECT_EQ(m_engine.modes.size(), 2);
    EXPECT_EQ(m_core.routingMode(), QStringLiteral("global"));
    m_engine.modeFails = false;
}

// ---- latencies and the groups' members ----

TEST_F(ConnectionSelectorTest, LatenciesComeFromTheCacheFirstAndAreMeasuredOtherwise) {
    {
        // Cached delays in the first pass: nothing is probed.
        Connection conn(m_core);
        ConnectionProbe::startFrom(conn, true);
        m_engine.cached = {{QStringLiteral("HK 01"), 80}};
        launch(conn.fetchSelectorInfo());
        // The polling's first wait ends here and the latency pass begins. It waits before reading
        // the cache, so the loading state is already on and no delay is known yet.
        m_clock.advance(3s);
        EXPECT_TRUE(conn.latencyLoading());
        m_clock.advance(3s);
        EXPECT_FALSE(conn.latencyLoading());
        EXPECT_EQ(conn.latencyOf(QStringLiteral("HK 01")), 80);
        // -1 stands for a member without a known delay. One cached delay is enough to end the
        // pass, so the others are not measured for it.
        EXPECT_EQ(conn.latencyOf(QStringLiteral("JP 02")), -1);
        EXPECT_TRUE(m_engine.measured.isEmpty());
        // The cache is asked once for each of the four members.
        EXPECT_EQ(m_engine.cachedCalls, 4);
    }
    {
        // No cached delay in two passes: every member is measured.
        m_engine.cached.clear();
        m_engine.cachedCalls = 0;
        m_engine.delays = {{QStringLiteral("JP 02"), 230}};
        Connection conn(m_core);
        ConnectionProbe::startFrom(conn, true);
        launch(conn.fetchSelectorInfo());
        // These 9 s cover the polling's first wait of 3 s and both passes over the cache.
        m_clock.advance(9s);
        // Two passes over four members; only when both came back empty is each member measured.
        EXPECT_EQ(m_engine.cachedCalls, 8);
        EXPECT_EQ(m_engine.measured.size(), 4);
        EXPECT_EQ(conn.latencyOf(QStringLiteral("JP 02")), 230);
        EXPECT_EQ(conn.latencyOf(QStringLiteral("HK 01")), -1);
        EXPECT_FALSE(conn.latencyLoading());
    }
}

TEST_F(ConnectionSelectorTest, ALatencyPassEndedEarlyClearsItsLoadingState) {
    Connection conn(m_core);
    ConnectionProbe::startFrom(conn, true);
    launch(conn.fetchSelectorInfo());
    m_clock.advance(3s);
    ASSERT_TRUE(conn.latencyLoading());
    // A switch of the core (a newer generation) ends the pass during its wait.
    ConnectionProbe::bumpEpoch(conn);
    m_clock.advance(3s);
    EXPECT_FALSE(conn.latencyLoading()) << "the bars would sweep forever";
    // Zero shows that the pass ended right after its wait, before it read the cache for a core
    // that is no longer current.
    EXPECT_EQ(m_engine.cachedCalls, 0);
}

TEST_F(ConnectionSelectorTest, GroupMembersInUseSkipEmptyAnswers) {
    Connection conn(m_core);
    ConnectionProbe::startFrom(conn, true);
    m_engine.members = {kAuto, kHongKong, QStringLiteral("HK 01")};
    // Both groups are asked, but one answers with an empty name, as a group may that has not
    // chosen a member yet.
    m_engine.nows = {{kAuto, QStringLiteral("HK 01")}, {kHongKong, QString()}};
    m_engine.cached = {{QStringLiteral("HK 01"), 80}};
    launch(conn.fetchSelectorInfo());
    m_clock.advance(3s);
    // The whole map is compared, so an empty entry stored for the second group would fail, even
    // though looking it up would also give an empty name.
    EXPECT_EQ(conn.groupNows(), (QHash<QString, QString>{{kAuto, QStringLiteral("HK 01")}}));
}

// ---- the user's choice ----

TEST_F(ConnectionSelectorTest, ChoosingAMemberSwitchesRemembersAndTellsTheTray) {
    {
        // Without a core: only the screen, the preference and the tray.
        Connection conn(m_core);
        // Not connected, so there is no core to switch and the choice takes effect on the
        // connection and in the preference alone.
        ConnectionProbe::startFrom(conn, false);
        test_support::waitFor(conn.onNodeSelected(QStringLiteral("JP 02")));
        EXPECT_EQ(conn.selectedNode(), QStringLiteral("JP 02"));
        EXPECT_EQ(saved(), QStringLiteral("JP 02"));
        EXPECT_TRUE(m_engine.switches.isEmpty());
    }
    {
        // A switch the core refuses is not shown as done: the card, the preference and the tray
        // keep the member the core still uses, and a warning says so.
        Connection conn(m_core);
        ConnectionProbe::startFrom(conn, true);
        ConnectionProbe::selector(conn, m_engine.members, QStringLiteral("JP 02"));
        // The first block left JP 02 in the preference. The refused switch to US 03 must not
        // overwrite it, which is why the same name is expected on the connection and in the store.
        m_engine.switchFails = true;
        test_support::waitFor(conn.onNodeSelected(QStringLiteral("US 03")));
        EXPECT_EQ(conn.selectedNode(), QStringLiteral("JP 02"));
        EXPECT_EQ(saved(), QStringLiteral("JP 02"));
        EXPECT_EQ(lastToast(), i18n::tr(QStringLiteral("home.switch_node_failed")));
        EXPECT_EQ(logLines(QStringLiteral("[NodeSelect] switchNode failed: ")).size(), 1);
    }
    {
        // A group: its member in use is read again.
        Connection conn(m_core);
        ConnectionProbe::startFrom(conn, true);
        // Puts the member list and the member in use in place without any polling.
        ConnectionProbe::selector(conn, {kAuto, QStringLiteral("HK 01")}, QStringLiteral("HK 01"));
        m_engine.switchFails = false;
        m_engine.nows = {{kAuto, QStringLiteral("HK 01")}};
        test_support::waitFor(conn.onNodeSelected(kAuto));
        // The group's own member is read after the choice itself is done, so that reading has to
        // finish before it is checked.
        ManualClock::settle();
        EXPECT_EQ(m_engine.switches.last(), kAuto);
        EXPECT_EQ(conn.groupNowOf(kAuto), QStringLiteral("HK 01"));
    }
}

// ---- the two switches ----

// The switch shows what runs: switching on, it stays off behind the service sheet and until a
// TUN core is up; a service declined, or one whose install failed where the client cannot
// bring up a TUN adapter itself, leaves the running core alone and says why.
TEST_F(ConnectionSelectorTest, ServiceOfferAppearsOnlyWhenSwitchingOnWithoutTheService) {
    const NodeList nodes = threeNodes();
    const QString declined = i18n::tr(QStringLiteral("home.service_declined"));
    const QString installFailed = QStringLiteral("服务安装失败：5");
    // The sheet appears only in the rows where the switch goes on, the service is absent and no
    // earlier refusal is stored. Dismissing it is remembered just like skipping it, so the user is
    // not asked again, while a failed install is not stored as a refusal.
    const struct {
        const char* name;
        bool tunBefore;
        bool available;
        bool declinedBefore;
        // True installs and false skips. Rows without a sheet leave it empty as well, where it has
        // no effect.
        std::optional<bool> answer;  // the sheet's answer; nothing = dismissed
        bool installFails;
        bool tunWithoutService;  // the client may bring up the adapter itself
        bool sheet;
        bool declinedAfter;
        int installs;
        bool switched;
        QStringList toasts;
    } cases[] = {
        {"service available", false, true, false, std::nullopt, false, false, false, false, 0, true, {}},
        {"declined before", false, false, true, std::nullopt, false, true, false, true, 0, true, {}},
        {"switching off", true, false, false, std::nullopt, false, false, false, false, 0, true, {}},
        {"skipped", false, false, false, false, false, true, true, true, 0, false, {declined}},
        {"dismissed", false, false, false, std::nullopt, false, true, true, true, 0, false, {declined}},
        {"installed",
         false,
         false,
         false,
         true,
         false,
         false,
         true,
         false,
         1,
         true,
         {i18n::tr(QStringLiteral("settings.service_installed_toast"))}},
        {"install failed, no TUN without the service",
         false,
         false,
         false,
         true,
         true,
         false,
         true,
         false,
         1,
         false,
         {installFailed, declined}},
        {"install failed, an elevated client starts TUN itself",
         false,
         false,
         false,
         true,
         true,
         true,
         true,
         false,
         1,
         true,
         {installFailed}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prefs().remove(QStringLiteral("daemon_prompt_declined"));
        if (c.declinedBefore) prefs().setBool(QStringLiteral("daemon_prompt_declined"), true);
        m_engine.daemon = c.available;
        m_engine.installs = 0;
        m_engine.installFails = c.installFails;
        m_engine.tunWithoutService = c.tunWithoutService;
        m_engine.calls.clear();
        m_engine.running = true;
        // The core service and the connection each hold the mode. Both are set to the same start
        // value here and both are checked at the end, so a switch that moved just one of them
        // would be noticed.
        m_core.setTunMode(c.tunBefore);
        // Toasts of earlier rows stay in the model, so this index marks where those of the current
        // row begin.
        const int toastsBefore = m_toasts.rowCount();
        Connection conn(m_core);
        // The connection does not show the sheet itself; it calls the offer installed here, and
        // without this line there would be none to call.
        conn.setInstallOffer(&ClientSession::offerServiceInstall);
        ConnectionProbe::startFrom(conn, true, nodes);
        ConnectionProbe::tunOn(conn, c.tunBefore);
        // Holds the new core's start open, so that the state between the answer to the sheet and
        // the running core can be looked at.
        m_engine.holdStarts = true;
        auto done = launch(conn.toggleTunMode());
        ManualClock::settle();
        // This holds with the sheet open as well as with a start under way, since neither means
        // that the other mode runs.
        EXPECT_EQ(conn.tunEnabled(), c.tunBefore) << "nothing has changed yet";
        Sheet* sheet = topSheet();
        EXPECT_EQ(sheet != nullptr, c.sheet);
        if (sheet) {
            EXPECT_EQ(sheet->kind(), Sheet::InstallService);
            // A close carries an answer and a dismissal carries none, and the connection has to
            // treat the missing answer as a refusal.
            if (c.answer) sheet->close(*c.answer);
            else sheet->dismiss();
        }
        ManualClock::settle();
        EXPECT_EQ(conn.tunEnabled(), c.tunBefore) << "the switch moves only once the core in the other mode runs";
        m_engine.holdStarts = false;
        // The held start goes on only after its release, so the flow is waited for by its flag
        // rather than by moving the clock.
        ASSERT_TRUE(test_support::waitUntil([&] { return *done; }));
        EXPECT_EQ(prefs().getBool(QStringLiteral("daemon_prompt_declined")).value_or(false), c.declinedAfter);
        EXPECT_EQ(m_engine.installs, c.installs);
        EXPECT_EQ(conn.tunEnabled(), c.switched ? !c.tunBefore : c.tunBefore);
        EXPECT_EQ(m_core.tunEnabled(), c.switched ? !c.tunBefore : c.tunBefore);
        EXPECT_FALSE(conn.tunToggling());
        EXPECT_TRUE(conn.connected());
        if (c.switched) {
            // The last call shows a core started with the three known nodes in the opposite mode:
            // tun=1 when it was off before, tun=0 when it was on.
            EXPECT_EQ(m_engine.calls.last(), QStringLiteral("connect 3 tun=%1 reuse").arg(int(!c.tunBefore)));
        } else {
            EXPECT_TRUE(m_engine.calls.isEmpty()) << "the running core is left alone";
        }
        QStringList shown;
        for (int i = toastsBefore; i < m_toasts.rowCount(); ++i)
            shown << m_toasts.data(m_toasts.index(i), ToastOverlay::MessageRole).toString();
        EXPECT_EQ(shown, c.toasts);
        // A sheet left open would be taken for the next row's by topSheet().
        SheetPresenter::instance().dismissAll();
    }
    m_engine.installFails = false;
    m_engine.tunWithoutService = true;
}

TEST_F(ConnectionSelectorTest, EnhancedModeRestartsTheCoreBehindAClearedProxy) {
    // With the service present no sheet is offered, so the flow goes straight to the restart.
    m_engine.daemon = true;
    Connection conn(m_core);
    ConnectionProbe::startFrom(conn, true, threeNodes());
    ConnectionProbe::proxyOn(conn, true);
    m_engine.running = true;
    // Read before the switch, to show that the switch itself starts a new generation and thereby
    // ends any polling of the old core.
    const int epoch = conn.selectorEpoch();
    m_engine.holdStarts = true;
    auto done = launch(conn.toggleTunMode());
    ManualClock::settle();
    EXPECT_TRUE(conn.tunToggling());
    EXPECT_GT(conn.selectorEpoch(), epoch) << "the old core's polling ends before its stop";
    EXPECT_FALSE(conn.tunEnabled()) << "on only once the TUN core runs";
    // A second switch while the switch runs (the card's or the tray's) is ignored, not queued.
    auto second = launch(conn.toggleTunMode());
    ManualClock::settle();
    // The second flow ends while the first is still held at its start, so it did not wait for it.
    EXPECT_TRUE(*second);
    m_engine.holdStarts = false;
    ASSERT_TRUE(test_support::waitUntil([&] { return *done; }));
    // The proxy is cleared before the stop and set again only after the new core is up, so the
    // system is never pointed at a port where nothing listens. A queued second switch would show
    // as a further stop and connect.
    EXPECT_EQ(m_engine.calls, QStringList({"clearProxy", "stop", "connect 3 tun=1 reuse", "setProxy"}));
    EXPECT_TRUE(conn.connected());
    EXPECT_TRUE(conn.systemProxy());
    EXPECT_FALSE(conn.tunToggling());
    EXPECT_TRUE(m_core.tunEnabled());
    EXPECT_TRUE(conn.tunEnabled());
}

TEST_F(ConnectionSelectorTest, AFailedEnhancedModeSwitchLeavesNoProxyOnADeadPort) {
    // The toast follows the kind of the failure, in every language.
    using Kind = EngineError::Kind;
    // The kind decides between a fixed message and the failure's own words. StartRefused and
    // EarlyExit pass on the detail, while ConfigRefused, with the same text key, gets the general
    // message.
    const struct {
        const char* locale;
        Kind kind;
        const char* key;          // the failure's text
        const char* expectedKey;  // nullptr: the failure's own text
    } cases[] = {
        {"zh-CN", Kind::ElevationDeclined, "singbox.auth_cancelled", "home.admin_required"},
        {"zh-CN", Kind::StartRefused, "singbox.start_failed_detail", nullptr},
        {"en", Kind::ElevationDeclined, "singbox.auth_cancelled", "home.admin_required"},
        {"en", Kind::StartRefused, "singbox.start_failed_detail", nullptr},
        {"en", Kind::EarlyExit, "singbox.start_failed_detail", nullptr},
        {"en", Kind::ConfigRefused, "singbox.start_failed_detail", "home.toggle_failed"},
        {"en", Kind::ProgramMissing, "singbox.binary_missing", "home.toggle_failed"},
    };
    m_engine.daemon = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.key + " kind " + std::to_string(int(c.kind)));
        // The locale has to be set before the failure is built, because its text is translated at
        // that moment and later compared with the toast.
        i18n::Translator::instance().setLocale(QString::fromLatin1(c.locale));
        const EngineError failure(c.kind, i18n::tr(QString::fromLatin1(c.key), {QStringLiteral("exit 1")}));
        // This fails every start, so the attempt to bring back the previous connection fails too
        // and no core is left.
        m_engine.startError = failure;
        m_engine.calls.clear();
        // The row before ended with no core running, so the starting point is set again.
        m_engine.running = true;
        m_core.setTunMode(false);
        Connection conn(m_core);
        ConnectionProbe::startFrom(conn, true, threeNodes());
        ConnectionProbe::proxyOn(conn, true);
        test_support::waitFor(conn.toggleTunMode());
        EXPECT_FALSE(m_core.tunEnabled()) << "the switch flips back";
        EXPECT_EQ(m_engine.count(QStringLiteral("connect 3 tun=0 reuse")), 1) << "the previous connection is tried";
        EXPECT_FALSE(conn.connected()) << "neither core is running";
        // The proxy switch records the user's wish, not the present system setting: the last call
        // shows that the system proxy was cleared all the same.
        EXPECT_TRUE(conn.systemProxy()) << "the proxy switch keeps its state for the retry";
        EXPECT_EQ(m_engine.calls.last(), QStringLiteral("clearProxy"));
        EXPECT_EQ(m_engine.count(QStringLiteral("setProxy")), 0);
        EXPECT_FALSE(conn.tunToggling());
        EXPECT_TRUE(conn.hasEngineFailure()) << "the card offers the retry";
        // A row without a key expects the failure's own text, detail included.
        const QString expected = c.expectedKey ? i18n::tr(QString::fromLatin1(c.expectedKey)) : failure.text();
        EXPECT_EQ(lastToast(), expected);
        EXPECT_EQ(Connection::tunFailureMessage(failure), expected);
    }
    // A failure before the stop leaves the core running: the proxy goes back on.
    m_engine.startError.reset();
    m_engine.stopFails = true;
    m_engine.running = true;
    m_engine.calls.clear();
    Connection conn(m_core);
    ConnectionProbe::startFrom(conn, true, threeNodes());
    ConnectionProbe::proxyOn(conn, true);
    test_support::waitFor(conn.toggleTunMode());
    EXPECT_TRUE(conn.connected());
    EXPECT_TRUE(conn.systemProxy());
    // The stop failed, so the engine is asked whether the core still runs. It does, and the proxy
    // is set again without any connect.
    EXPECT_EQ(m_engine.calls, QStringList({"clearProxy", "stop", "isRunning", "setProxy"}));
}

// The service refuses the enhanced-mode start after the running core was stopped for it: the
// previous connection comes back on the same ports, with the proxy, and the switch shows the
// mode that runs.
TEST_F(ConnectionSelectorTest, ARefusedEnhancedModeStartBringsThePreviousConnectionBack) {
    m_engine.daemon = true;
    // Refuses only a start in enhanced mode, unlike startError, so the ordinary start that follows
    // can succeed.
    m_engine.refuseTun = true;
    m_engine.running = true;
    Connection conn(m_core);
    ConnectionProbe::startFrom(conn, true, threeNodes());
    ConnectionProbe::proxyOn(conn, true);
    test_support::waitFor(conn.toggleTunMode());
    // After the refusal the engine is asked whether a core still runs. None does, as the stop went
    // through, so the previous mode is started with tun=0, and only then does the proxy return.
    EXPECT_EQ(m_engine.calls, QStringList({"clearProxy", "stop", "connect 3 tun=1 reuse", "isRunning",
                                           "connect 3 tun=0 reuse", "setProxy"}));
    EXPECT_TRUE(conn.connected());
    EXPECT_TRUE(conn.systemProxy());
    EXPECT_FALSE(m_core.tunEnabled());
    // The card offers no retry, because a core is running again; the refusal is told by the toast
    // alone.
    EXPECT_FALSE(conn.hasEngineFailure());
    EXPECT_FALSE(conn.tunToggling());
    EXPECT_FALSE(lastToast().isEmpty()) << "the refusal is told";
    m_engine.refuseTun = false;
}

// Thousands of nodes make the fingerprint and the engine's copy of the list long: the
// enhanced-mode switch makes both off the event loop, for the core it starts and for the
// previous one it brings back after a refusal.
TEST_F(ConnectionSelectorTest, TheEnhancedModeSwitchMakesTheFingerprintOffTheEventLoop) {
    m_engine.daemon = true;
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused: the previous core comes back" : "switched");
        m_engine.refuseTun = refused;
        m_engine.running = true;
        m_engine.calls.clear();
        m_core.setTunMode(false);
        Connection conn(m_core);
        // The stored fingerprint is deliberately one that the three nodes cannot give, so the
        // comparison at the end proves that the switch made it anew.
        ConnectionProbe::set(conn, true, QStringLiteral("an older node set"), threeNodes());
        const test_support::OffLoopWork work;
        test_support::waitFor(conn.toggleTunMode());
        EXPECT_TRUE(conn.connected());
        EXPECT_EQ(m_core.tunEnabled(), !refused);
        // Each core that is started needs its own fingerprint: one for a plain switch, and two
        // when the refused start is followed by the previous core's.
        EXPECT_EQ(work.offLoopRuns(Connection::kFingerprintWork), refused ? 2 : 1);
        EXPECT_EQ(conn.appliedFingerprint(), Connection::fingerprintOf(threeNodes()));
    }
    m_engine.refuseTun = false;
}

TEST_F(ConnectionSelectorTest, AFailedReloadFollowsTheCoresRealState) {
    const NodeList nodes = threeNodes();
    // Two of the three nodes make a different fingerprint, which leads to a reload; the same list
    // would be kept without touching the core.
    const NodeList fewer(nodes.begin(), nodes.begin() + 2);
    for (const bool kills : {false, true}) {
        SCOPED_TRACE(kills ? "the core died" : "the core still runs");
        m_engine.calls.clear();
        m_engine.running = true;
        m_engine.reloadFails = true;
        m_engine.reloadKills = kills;
        Connection conn(m_core);
        ConnectionProbe::startFrom(conn, true, nodes);
        ConnectionProbe::proxyOn(conn, true);
        SubscribeData subscribe;
        // A subscription without a plan gets no core, so one is set to reach the reload.
        subscribe.planId = 1;
        test_support::waitFor(conn.applyNodes(fewer, subscribe));
        EXPECT_EQ(conn.connected(), !kills);
        EXPECT_EQ(conn.systemProxy(), !kills);
        // After a failed reload the engine's answer decides. A living core keeps the proxy and the
        // connected state, a dead one loses both, and in neither case is another start attempted.
        EXPECT_EQ(m_engine.calls, kills ? QStringList({"reload 2 tun=0", "isRunning", "clearProxy"})
                                        : QStringList({"reload 2 tun=0", "isRunning"}));
    }
}

// ---- against the core stand-in ----

// The real Clash API client against the stand-in, with the polling's waits on the test's clock.
class ConnectionSelectorStandinTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_logger::appLogger().setConsoleEnabled(false);
        LogBuffer::instance().clear();
        TrayService::resetForTesting();
        // Whether the core runs is still answered by the fake engine, not by the process. It says
        // yes from the start, so the polling does not give up while nothing listens.
        m_engine.running = true;
        // The process must expect the secret that the client sends, and it has to be in the
        // document before startCore() writes it out.
        m_config.doc["experimental"]["clash_api"]["secret"] = clash_secret::current().toStdString();
        const QString address = m_config.apiAddress();
        // The source is shared by all users of the API client, so TearDown puts it back. The
        // lambda holds its own copy of the address and does not depend on the fixture.
        SingboxClashApi::setAddressSource([address] { return address; });
    }
    void TearDown() override {
        SingboxClashApi::setAddressSource({});
        TrayService::resetForTesting();
        ManualClock::settle();
    }
    // The controls script the process, for example the delay of each node. They are written into
    // the configuration, so they are fixed once it has started.
    bool startCore(json controls = json::object()) {
        return m_core.start(m_config.write(std::move(controls)), m_config.apiPort);
    }
    // Moves the clock, then lets the real requests finish until the flow waits on the clock again.
    void step(std::chrono::milliseconds by, const std::shared_ptr<bool>& done) {
        m_clock.advance(by);
        // Requests take real time while the waits use the manual clock. An armed timer shows that
        // the flow has reached its next wait; advancing earlier would move the clock before that
        // wait existed. The 8000 ms are real time.
        test_support::waitUntil([&] { return *done || m_clock.activeTimers() > 0; }, 8000);
    }

    TempAppDir m_dir;
    ManualClock m_clock;
    SingboxService m_singbox;
    FakeHomeEngine m_engine;
    test_support::StandinConfig m_config{QString()};
    // Here m_core is the process that answers the API, while the service handed to the connection
    // is m_singbox. Members are destroyed in reverse order, so the process goes first and the app
    // directory last.
    test_support::StandinProcess m_core;
};

TEST_F(ConnectionSelectorStandinTest, MembersAreFoundWhenTheCoreAnswersOnTheFifthAttempt) {
    Connection conn(m_singbox);
    ConnectionProbe::startFrom(conn, true);
    auto done = launch(conn.fetchSelectorInfo());
    step(3s, done);
    // With the step of 3 s above this makes four attempts, at 3, 5, 7 and 9 s, each against a port
    // where nothing listens.
    for (int attempt = 1; attempt < 4; ++attempt) step(2s, done);
    EXPECT_EQ(logLines(QStringLiteral("group info is null")).size(), 4) << "nothing listens yet";
    EXPECT_TRUE(conn.selectorMembers().isEmpty());
    // Started between two attempts, so the fifth is the first that can find it.
    ASSERT_TRUE(startCore());
    const test_support::OffLoopWork work;
    step(2s, done);
    ASSERT_TRUE(test_support::waitUntil([&] { return !conn.selectorMembers().isEmpty(); }));
    // At least one run and not exactly one, because the latency pass may read from the core as
    // well.
    EXPECT_GT(work.offLoopRuns(SingboxClashApi::kGroupReadWork), 0) << "the core's reply parsed off the loop";
    EXPECT_EQ(conn.selectorMembers(),
              QStringList({kAuto, QStringLiteral("HK 01"), QStringLiteral("日本 東京"), QStringLiteral("US/1")}));
    EXPECT_EQ(conn.selectedNode(), kAuto);
    EXPECT_EQ(m_engine.count(QStringLiteral("isRunning")), 2) << "asked from the fourth attempt on";
}

TEST_F(ConnectionSelectorStandinTest, ASavedNodeThatTimesOutFallsBackToTheAutomaticGroup) {
    const struct {
        const char* name;
        QString saved;
        QString selected;
        bool kept;
    } cases[] = {
        {"answers", QStringLiteral("日本 東京"), QStringLiteral("日本 東京"), true},
        {"times out", QStringLiteral("US/1"), kAuto, false},
    };
    // The first node answers after 40 ms, while 3500 ms lies beyond the time limit of the
    // measurement. The names carry a space, non-ASCII letters and a slash, so they must also
    // survive being put into a request path.
    ASSERT_TRUE(startCore(json{{"delays", {{"日本 東京", 40}, {"US/1", 3500}}}}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both rows use the same process, so the second begins with the core still on the node
        // that the first restored.
        Preferences::instance().setString(QStringLiteral("selected_node"), c.saved);
        Connection conn(m_singbox);
        ConnectionProbe::startFrom(conn, true);
        auto done = launch(conn.fetchSelectorInfo());
        step(3s, done);
        // The time limit of a measurement runs in real time, hence the longer wait for the flow's
        // end.
        ASSERT_TRUE(test_support::waitUntil([&] { return *done; }, 8000));
        EXPECT_EQ(conn.selectedNode(), c.selected);
        EXPECT_EQ(Preferences::instance().getString(QStringLiteral("selected_node")).has_value(), c.kept);
        const QString group = QString::fromUtf8(SelectorTag.data(), qsizetype(SelectorTag.size()));
        // The core is asked directly, since the connection could show the automatic group while
        // the core stayed on the dead node.
        const auto info = QCoro::waitFor(SingboxClashApi::fetchGroupInfo(group));
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(QString::fromStdString((*info)["now"].get<std::string>()), c.selected) << "the core follows";
        // Lets the latency pass run out while its connection still exists, so that it cannot reach
        // into the next row.
        m_clock.advance(20s);
        ManualClock::settle();
    }
}

}  // namespace
