// The settings page's state: which rows a build and panel flavour show, how the account is
// read from "user/info", the auto-renewal switch, the two busy rows, the quick-login link,
// and the debug-log unlock.
#include "screens/dash/settings/settings_page.h"
#include "components/pull_refresh.h"
#include "models/json_text.h"
#include "platform/url_opener.h"
#include "services/request.h"
#include "shell/route_args.h"
#include "support/recording_opener.h"
#include "support/settings_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using testbed::PanelFault;
using testbed::PanelFlavour;
using testbed::PanelReply;
using json = nlohmann::ordered_json;

namespace {

// The fixture for all tests of the page. A test sets the build's configuration first, then starts
// the panel and signs in, and makes the page last, because a page starts loading the account as
// soon as it exists. Replies arrive through the event loop, so the tests wait with until() or
// waitFor() before they check a result.
class SettingsPageTest : public SettingsFixture {
protected:
    // Returns a page whose first load has ended, so a test starts from settled values and can
    // count later requests on their own. Tests that look at the waiting state build the page
    // themselves, since that state is already over here.
    SettingsPageState* makePage() {
        auto* page = new SettingsPageState(&window);
        until([page] { return !page->loading(); });
        return page;
    }
};

// Each row is one build: five configuration values, then the seven visibilities they must give. No
// panel is started, so these answers come from the configuration alone.
TEST_F(SettingsPageTest, RowsFollowTheFlavourAndTheBuildsFlags) {
    struct Row {
        const char* backend;
        const char* trafficLog;
        const char* ticket;
        const char* debugLog;
        const char* crispId;
        // The expected values stand in the same order as the checks in the loop below; a new flag
        // needs its place in both.
        bool redeem, deposit, renewal, traffic, tickets, support, debug;
    };
    // The flavour decides three rows: XiaoV2Board has redeem, deposit and renewal, XBoard has
    // redeem only, V2Board none of them. Traffic log, tickets and debug log each follow their own
    // flag whatever the flavour is, and support needs a crisp_id that is not empty. In the fourth
    // case "xboard", "TRUE" and "yes" all miss the exact match, so only the debug log, set to
    // "true", is shown.
    const Row rows[] = {
        {"XiaoV2Board", "true", "true", "false", "site-1", true, true, true, true, true, true, false},
        {"XBoard", "true", "true", "false", "site-1", true, false, false, true, true, true, false},
        {"V2Board", "true", "true", "false", "site-1", false, false, false, true, true, true, false},
        // Flags count only as the exact text "true"; the flavour only by its exact name.
        {"xboard", "TRUE", "yes", "true", "", false, false, false, false, false, false, true},
        {"V2Board", "false", "false", "true", "", false, false, false, false, false, false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.backend) + " traffic=" + r.trafficLog + " crisp=" + r.crispId);
        // The configuration is replaced before the page is made, and the page lives for one round
        // only, so nothing carries over from the row before.
        useConfig({{QStringLiteral("backend_type"), QString::fromLatin1(r.backend)},
                   {QStringLiteral("show_traffic_log"), QString::fromLatin1(r.trafficLog)},
                   {QStringLiteral("show_ticket"), QString::fromLatin1(r.ticket)},
                   {QStringLiteral("show_debug_log"), QString::fromLatin1(r.debugLog)},
                   {QStringLiteral("crisp_id"), QString::fromLatin1(r.crispId)}});
        SettingsPageState page(&window);
        EXPECT_EQ(page.redeemVisible(), r.redeem);
        EXPECT_EQ(page.depositVisible(), r.deposit);
        EXPECT_EQ(page.autoRenewalVisible(), r.renewal);
        EXPECT_EQ(page.trafficLogVisible(), r.traffic);
        EXPECT_EQ(page.ticketsVisible(), r.tickets);
        EXPECT_EQ(page.supportVisible(), r.support);
        EXPECT_EQ(page.debugLogVisible(), r.debug);
    }
}

// Feeds the page one reply after another and checks the texts before and after each. The end of
// the test turns to a panel error, which is handled differently from a reply that cannot be used.
TEST_F(SettingsPageTest, ReadsTheAccountFromUserInfo) {
    auto& panel = startPanel(PanelFlavour::XiaoV2Board);
    signIn(panel);
    const QString loadingText = i18n::tr(QStringLiteral("common.loading"));
    const QString reload = i18n::tr(QStringLiteral("settings.pull_reload_account"));
    const QString dash = QStringLiteral("\u2014");
    struct Row {
        const char* name;
        json reply;  // the "data" of the answer; a string "raw:" sends the body as given
        QString email, balance;
        bool renewal;
        bool notice;
    };
    // The balance comes in hundredths: 1234 gives 12.34 and 5 gives 0.05, with two decimals kept.
    // A fraction of a hundredth is cut and not rounded, so 99.9 gives 0.99 and not 1.00. Renewal
    // is on only when the number equals 1, whether written 1 or 1.0; 2 or a missing value means
    // off. A missing balance still leaves the e-mail readable, but shows the dash and the reload
    // notice.
    const Row rows[] = {
        {"all fields", json{{"email", "a@b.test"}, {"balance", 1234}, {"auto_renewal", 1}}, "a@b.test", "\u00a512.34",
         true, false},
        {"five fen", json{{"email", "a@b.test"}, {"balance", 5}}, "a@b.test", "\u00a50.05", false, false},
        {"zero balance", json{{"email", "a@b.test"}, {"balance", 0}, {"auto_renewal", 0}}, "a@b.test", "\u00a50.00",
         false, false},
        {"float renewal 1.0 is on", json{{"email", "a@b.test"}, {"balance", 99.9}, {"auto_renewal", 1.0}}, "a@b.test",
         "\u00a50.99", true, false},
        {"renewal 2 is off", json{{"email", "a@b.test"}, {"balance", 100}, {"auto_renewal", 2}}, "a@b.test",
         "\u00a51.00", false, false},
        {"no balance", json{{"email", "a@b.test"}}, "a@b.test", dash, false, true},
        {"no data map", json::array({1, 2}), dash, dash, false, true},
        // A value of the wrong type fails the load: nothing is taken from it.
        {"email not text", json{{"email", 7}, {"balance", 100}}, dash, dash, false, true},
        {"balance as text", json{{"email", "a@b.test"}, {"balance", "100"}}, dash, dash, false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The reply has to be in place before the page is made, because making the page already
        // sends the request.
        panel.setFault(QStringLiteral("user/info"),
                       PanelFault::withReply(PanelReply::php(200, json{{"data", r.reply}})));
        // A new page for each row: an unusable reply must end in dashes here, and values left from
        // an earlier row would hide that.
        SettingsPageState page(&window);
        // Before the reply: both rows wait, no notice.
        EXPECT_EQ(page.emailText(), loadingText);
        EXPECT_EQ(page.balanceText(), loadingText);
        EXPECT_TRUE(page.accountNotice().isEmpty());
        // ASSERT stops the test if the load never ends; the checks below would otherwise compare
        // the loading text.
        ASSERT_TRUE(until([&] { return !page.loading(); }));
        EXPECT_EQ(page.emailText(), r.email);
        EXPECT_EQ(page.balanceText(), r.balance);
        EXPECT_EQ(page.autoRenewal(), r.renewal);
        // Rows that expect a notice are those with at least one dash; a zero balance is a real
        // value and gives none.
        EXPECT_EQ(page.accountNotice(), r.notice ? reload : QString());
    }
    // Without the set replies the panel answers with its demo account again, which the next part
    // needs as its good first load.
    panel.clearFaults();

    // A panel error keeps what an earlier load gave; a later load fills the rows again.
    SettingsPageState page(&window);
    ASSERT_TRUE(until([&] { return !page.loading(); }));
    EXPECT_EQ(page.emailText(), QString::fromLatin1(testbed::kDemoEmail));
    panel.setFault(QStringLiteral("user/info"), PanelFault::withStatus(500, QStringLiteral("boom")));
    // Waits for the reload itself, so the checks below see the state after the error and not the
    // one before it.
    test_support::waitFor(page.loadUserInfo());
    EXPECT_EQ(page.emailText(), QString::fromLatin1(testbed::kDemoEmail));
    // The notice stays empty because the rows still hold usable values from the load before.
    EXPECT_TRUE(page.accountNotice().isEmpty());
}

// No panel is started here: offline mode is entered before the page is made, so its first load
// already meets it. The rows then show dashes, and the notice names offline mode instead of asking
// for a reload.
TEST_F(SettingsPageTest, OfflineModeShowsItsNotice) {
    request::enterOfflineMode();
    auto* page = makePage();
    EXPECT_EQ(page->emailText(), QStringLiteral("\u2014"));
    EXPECT_EQ(page->balanceText(), QStringLiteral("\u2014"));
    EXPECT_EQ(page->accountNotice(), i18n::tr(QStringLiteral("network.offline_mode")));
    // The deposit button still opens its sheet.
    page->openDeposit();
    // The pointer is checked first because the next line reads through it.
    ASSERT_NE(SheetPresenter::instance().topSheet(), nullptr);
    EXPECT_EQ(SheetPresenter::instance().topSheet()->kind(), Sheet::Deposit);
}

// Follows one change of the switch from the tap to the value read back, then a change the panel
// refuses.
TEST_F(SettingsPageTest, AutoRenewalIsSentThenReadBack) {
    useConfig({{QStringLiteral("backend_type"), QStringLiteral("XiaoV2Board")}});
    auto& panel = startPanel(PanelFlavour::XiaoV2Board);
    signIn(panel);
    auto* page = makePage();
    // Known and off are two different answers: the first says that the load delivered a value, the
    // second what it is.
    EXPECT_TRUE(page->autoRenewalKnown());
    EXPECT_FALSE(page->autoRenewal());

    // Holds the answer back for 150 ms, so that the busy state and the second tap below fall
    // inside the request.
    panel.setFault(QStringLiteral("user/update"), PanelFault::delay(150));
    page->setAutoRenewal(true);
    EXPECT_TRUE(page->autoRenewalBusy());
    // The switch moves only when the panel's answer is read back.
    EXPECT_FALSE(page->autoRenewal());
    // If this tap were queued or sent, the panel would see two updates and end with renewal off;
    // the checks below expect one update and renewal on.
    page->setAutoRenewal(false);  // ignored while busy
    ASSERT_TRUE(until([&] { return !page->autoRenewalBusy(); }));
    EXPECT_TRUE(page->autoRenewal());
    // Looks at the panel's own account, so a page that only changed its own switch would not pass.
    EXPECT_TRUE(panel.demoUser().autoRenewal);
    const auto updates = panel.requestsTo(QStringLiteral("user/update"));
    // The size is asserted because the next line reads the first entry.
    ASSERT_EQ(updates.size(), 1u);
    // The body holds the number 1, not true, and nothing else of the account.
    EXPECT_EQ(updates[0].json(), json({{"auto_renewal", 1}}));

    // A refusal shows the panel's message; the switch stays where the last load put it.
    panel.setFault(QStringLiteral("user/update"), PanelFault::withStatus(500, QStringLiteral("保存失败")));
    // The fault set above replaces the delay, so this request is answered with the error. The
    // switch was on, and a page that moved it at once would now show it off.
    page->setAutoRenewal(false);
    ASSERT_TRUE(until([&] { return !page->autoRenewalBusy(); }));
    EXPECT_EQ(lastToast(), QStringLiteral("保存失败"));
    EXPECT_EQ(lastToastKind(), toastTypeName(ToastType::error));
    EXPECT_TRUE(page->autoRenewal());
}

// Both rows write the name of their action into busyAction(), so the later one overwrites the
// earlier. The test fixes what follows from that: the field can be empty while one of the two is
// still running.
TEST_F(SettingsPageTest, TheTwoBusyRowsShareOneField) {
    // With no address in the build, the website row has to ask the panel for a link, which is the
    // request delayed below.
    useConfig({{QStringLiteral("website_url"), QString()}});
    auto& panel = startPanel();
    signIn(panel);
    auto* page = makePage();
    // The two delays fix the order of the endings: the link is held for 400 ms and the
    // subscription for 100 ms, so the update check, started second, ends first.
    panel.setFault(QStringLiteral("passport/auth/getQuickLoginUrl"), PanelFault::delay(400));
    panel.setFault(QStringLiteral("user/getSubscribe"), PanelFault::delay(100));

    page->openWebsite();
    EXPECT_EQ(page->busyAction(), QStringLiteral("website"));
    // The update check takes the field over; the one that ends first clears it.
    page->checkUpdate();
    EXPECT_EQ(page->busyAction(), QStringLiteral("update"));
    ASSERT_TRUE(until([&] { return page->busyAction().isEmpty(); }));
    // The field is already empty but nothing has been opened: the link request is still waiting.
    // An empty field therefore does not prove that the website flow has ended.
    EXPECT_TRUE(opened.isEmpty());
    ASSERT_TRUE(until([&] { return !opened.isEmpty(); }));
    // The end of the website flow finds the field cleared already and must leave it so.
    EXPECT_TRUE(page->busyAction().isEmpty());
    // The panel's own link, on its own host.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].host(), QStringLiteral("127.0.0.1"));
    // The page route and its query stand behind the "#", so they are read from the fragment and
    // not from the URL's query.
    EXPECT_TRUE(opened[0].fragment().startsWith(QStringLiteral("/login?verify=")))
        << opened[0].toString().toStdString();
}

// Runs the website flow over addresses from both sources, the build's website_url and the panel's
// answer, and checks that a refused one leads to a toast and not to the opener.
TEST_F(SettingsPageTest, OnlyTrustedAddressesAreOpened) {
    auto& panel = startPanel();
    signIn(panel);
    auto* page = makePage();
    const QString failed = i18n::tr(QStringLiteral("settings.open_failed"));
    struct Row {
        const char* name;
        QString website;     // the build's website_url
        QString quickLogin;  // the panel's answer when website_url is empty
        bool opens;
    };
    // Built from the address the test panel really listens on, so its host matches the one the
    // page talks to.
    const QString own = panel.baseUrl() + QStringLiteral("/#/login?verify=abc&redirect=dashboard");
    // The quickLogin column counts only where website is empty; a configured address takes its
    // place, even when that address is then refused, as the script row shows.
    const Row rows[] = {
        {"panel's own link", QString(), own, true},
        // The sign-in code must never reach another host or travel in the clear.
        {"link to another host", QString(), QStringLiteral("https://elsewhere.test/#/login?verify=abc"), false},
        {"plain http off loopback", QString(), QStringLiteral("http://panel.test/#/login?verify=abc"), false},
        {"not a web address", QString(), QStringLiteral("file:///etc/passwd"), false},
        {"configured website", QStringLiteral("https://www.tovra.test/"), QString(), true},
        {"configured script", QStringLiteral("javascript:alert(1)"), QString(), false},
        {"configured without host", QStringLiteral("https:///path"), QString(), false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The list of opened addresses grows over the whole test, so it is emptied to count this
        // row alone.
        opened.clear();
        // Toasts pile up over the rows and carry the same text, so the count shows that this row
        // added its own.
        const int toastsBefore = toasts.rowCount();
        // One page serves all rows; the flow reads website_url when it runs, so a change after the
        // page was made still counts.
        useConfig({{QStringLiteral("website_url"), r.website}});
        panel.setFault(QStringLiteral("passport/auth/getQuickLoginUrl"),
                       PanelFault::withReply(PanelReply::php(200, json{{"data", r.quickLogin.toStdString()}})));
        test_support::waitFor(page->openWebsiteFlow());
        EXPECT_EQ(opened.size(), r.opens ? 1 : 0);
        if (!r.opens) {
            // Exactly one more toast: a refusal is told once.
            EXPECT_EQ(toasts.rowCount(), toastsBefore + 1);
            EXPECT_EQ(lastToast(), failed);
        }
        // Opened or refused, the flow must free the row, or it would stay busy for good.
        EXPECT_TRUE(page->busyAction().isEmpty());
    }
    // The refused link's code never reaches the log.
    for (const auto& e : LogBuffer::instance().entries())
        EXPECT_FALSE(e.message.contains(QStringLiteral("verify=abc")));

    // A failed request: the panel's message, and the row is free again.
    useConfig({{QStringLiteral("website_url"), QString()}});
    panel.setFault(QStringLiteral("passport/auth/getQuickLoginUrl"),
                   PanelFault::withStatus(403, QStringLiteral("未登录或登陆已过期")));
    // The panel's own message is shown here, not the general open_failed text, which belongs to
    // addresses that could not be used.
    test_support::waitFor(page->openWebsiteFlow());
    EXPECT_EQ(lastToast(), QStringLiteral("未登录或登陆已过期"));
    EXPECT_TRUE(page->busyAction().isEmpty());
}

// The website row always leads somewhere or says why not: a link the system does not open
// is told, and a panel that offers no link (with no address in the build) hides the row.
TEST_F(SettingsPageTest, TheWebsiteRowHasSomethingToOpen) {
    auto& panel = startPanel();
    signIn(panel);
    auto* page = makePage();
    const QString failed = i18n::tr(QStringLiteral("settings.open_failed"));
    // Searches the whole log buffer for a piece of text. Older entries match too, so a caller that
    // needs a new entry has to clear the buffer first.
    auto logged = [](const char* text) {
        for (const auto& e : LogBuffer::instance().entries())
            if (e.message.contains(QString::fromLatin1(text))) return true;
        return false;
    };
    useConfig({{QStringLiteral("website_url"), QString()}});
    // Visible before the panel was ever asked: the row is hidden only after an answer without a
    // link.
    EXPECT_TRUE(page->websiteVisible()) << "the panel's link stands in for the build's address";

    // An opener that returns false plays a system that refuses the address, although the page
    // itself accepted it.
    url_opener::setOpener([](const QUrl&) { return false; });
    test_support::waitFor(page->openWebsiteFlow());
    // The recording opener goes back in at once, since the checks on opened below depend on it.
    test_support::installRecordingOpener();
    EXPECT_EQ(lastToast(), failed);
    EXPECT_TRUE(logged("did not open the panel's link"));
    // The panel did offer a link, so the row stays and the user can try again.
    EXPECT_TRUE(page->websiteVisible());

    // Null, an empty text and a number are the three answers without a usable link; all of them
    // must end the same way.
    for (const json& data : {json(nullptr), json(""), json(42)}) {
        SCOPED_TRACE(json_text::dump(data));
        // A page of its own for each answer, because the answer hides the row on the page that
        // received it.
        SettingsPageState fresh(&window);
        // Cleared so that "no website" must come from this round and not from the one before.
        LogBuffer::instance().clear();
        const int toastsBefore = toasts.rowCount();
        panel.setFault(QStringLiteral("passport/auth/getQuickLoginUrl"),
                       PanelFault::withReply(PanelReply::php(200, json{{"data", data}})));
        test_support::waitFor(fresh.openWebsiteFlow());
        EXPECT_FALSE(fresh.websiteVisible());
        EXPECT_EQ(toasts.rowCount(), toastsBefore + 1);
        EXPECT_EQ(lastToast(), failed);
        EXPECT_TRUE(logged("no website"));
        EXPECT_TRUE(opened.isEmpty());
        // An address in the build is always there to open.
        useConfig({{QStringLiteral("website_url"), QStringLiteral("https://www.tovra.test/")}});
        // The same page shows the row again without a new request: the build's address outweighs
        // the panel's earlier answer.
        EXPECT_TRUE(fresh.websiteVisible());
        // Takes the address out again, or the next round would open it and never ask the panel.
        useConfig({{QStringLiteral("website_url"), QString()}});
    }
}

// Runs the unlock by taps in both kinds of build. The taps work the same way in each; only the
// visibility before the last tap differs.
TEST_F(SettingsPageTest, TheFooterUnlocksTheDebugLog) {
    for (const bool shownByBuild : {false, true}) {
        SCOPED_TRACE(shownByBuild ? "shown by the build" : "hidden by the build");
        useConfig(
            {{QStringLiteral("show_debug_log"), shownByBuild ? QStringLiteral("true") : QStringLiteral("false")}});
        const int toastsBefore = toasts.rowCount();
        SettingsPageState page(&window);
        // The platform it runs on: a Linux build must not say "windows".
#ifdef Q_OS_WIN
        const QString platform = QStringLiteral("windows");
#else
        const QString platform = QStringLiteral("linux");
#endif
        EXPECT_EQ(page.footerText(), platform + QStringLiteral(" \u00b7 v") + QStringLiteral(TOVRA_VERSION));
        // Starts at 1 and so taps once less than kUnlockCount, which leaves the page one tap short
        // of the unlock.
        for (int i = 1; i < SettingsPageState::kUnlockCount; ++i) page.tapVersion();
        EXPECT_FALSE(page.debugUnlocked());
        // Up to here the row follows the build's flag alone, and no toast announces the taps.
        EXPECT_EQ(page.debugLogVisible(), shownByBuild);
        EXPECT_EQ(toasts.rowCount(), toastsBefore);
        page.tapVersion();
        EXPECT_TRUE(page.debugUnlocked());
        EXPECT_TRUE(page.debugLogVisible());
        EXPECT_FALSE(page.footerTappable());
        EXPECT_EQ(lastToast(), i18n::tr(QStringLiteral("settings.debug_log_unlocked")));
        // A tap after the unlock changes nothing: the count stays at kUnlockCount and no second
        // toast appears.
        page.tapVersion();
        EXPECT_EQ(page.versionTapCount(), SettingsPageState::kUnlockCount);
        EXPECT_EQ(toasts.rowCount(), toastsBefore + 1);
    }
}

// Checks each entry for the page or sheet it opens, then what is handed over with three of them:
// proxy settings, deposit and support.
TEST_F(SettingsPageTest, EntriesOpenTheirPagesAndSheets) {
    useConfig({{QStringLiteral("crisp_id"), QStringLiteral("site-1")}});
    auto& panel = startPanel();
    signIn(panel);
    // Gives the navigator a known bottom page, so each pop below returns to the dashboard.
    Navigator::instance().replaceAll(Route::Dashboard);
    auto* page = makePage();
    // Pairs a member function with the route it must put on top; a new entry needs only a new line
    // here.
    const struct {
        void (SettingsPageState::*open)();
        Route::Id route;
    } pages[] = {
        {&SettingsPageState::openOrders, Route::Orders},
        {&SettingsPageState::openTrafficLog, Route::TrafficLog},
        {&SettingsPageState::openTickets, Route::Tickets},
        {&SettingsPageState::openInvite, Route::Invite},
        {&SettingsPageState::openLanguage, Route::Language},
        {&SettingsPageState::openDebugLog, Route::DebugLog},
        {&SettingsPageState::openProxySettings, Route::ProxySettings},
    };
    for (const auto& p : pages) {
        (page->*p.open)();
        EXPECT_EQ(Navigator::instance().topId(), p.route);
        // Pop and settle finish the closing before the next entry opens, so the top page is always
        // the one under test.
        Navigator::instance().pop();
        ManualClock::settle();
    }
    // The proxy settings page gets the current mode and reloads it through the page.
    ASSERT_TRUE(until([&] { return page->hasMode(); }));
    page->openProxySettings();
    // qobject_cast gives null when the arguments are of another type, so the check below also
    // proves the type.
    auto* args = qobject_cast<ProxySettingsArgs*>(Navigator::instance().top()->args());
    ASSERT_NE(args, nullptr);
    EXPECT_EQ(args->mode(), page->mode());
    Navigator::instance().pop();

    const struct {
        void (SettingsPageState::*open)();
        Sheet::Kind kind;
    } sheets[] = {
        {&SettingsPageState::openRedeem, Sheet::Redeem},
        {&SettingsPageState::openDeposit, Sheet::Deposit},
        {&SettingsPageState::openChangePassword, Sheet::ChangePassword},
    };
    for (const auto& s : sheets) {
        (page->*s.open)();
        ASSERT_NE(SheetPresenter::instance().topSheet(), nullptr);
        EXPECT_EQ(SheetPresenter::instance().topSheet()->kind(), s.kind);
        // Each sheet is closed before the next, or a sheet that failed to open would be judged by
        // the one before it.
        SheetPresenter::instance().dismissAll();
    }
    // A sheet's success reloads the account.
    page->openDeposit();
    // Drops the requests made so far, including the first load, so that any "user/info" seen below
    // comes from the success.
    panel.clearRequests();
    auto* done = qobject_cast<OnSuccessArgs*>(SheetPresenter::instance().topSheet()->state());
    ASSERT_NE(done, nullptr);
    // Reports success in place of the sheet, with no deposit made; only the page's reaction
    // matters here.
    done->succeeded();
    ASSERT_TRUE(until([&] { return !panel.requestsTo(QStringLiteral("user/info")).empty(); }));
    SheetPresenter::instance().dismissAll();

    // Support: the chat opens with the subscription, or without it when that fails.
    page->openSupport();
    // The chat opens only after the subscription was asked for, so the route is waited for and not
    // checked at once.
    ASSERT_TRUE(until([] { return Navigator::instance().topId() == Route::CrispChat; }));
    auto* chat = qobject_cast<CrispChatArgs*>(Navigator::instance().top()->args());
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->websiteId(), QStringLiteral("site-1"));
    ASSERT_TRUE(chat->subscribe());
    EXPECT_EQ(chat->subscribe()->email, QString::fromLatin1(testbed::kDemoEmail));
    Navigator::instance().pop();
    // The first chat must be gone before the second call, or the wait for the CrispChat route
    // would end at once on the old page.
    ManualClock::settle();
    panel.setFault(QStringLiteral("user/getSubscribe"), PanelFault::withStatus(500));
    page->openSupport();
    ASSERT_TRUE(until([] { return Navigator::instance().topId() == Route::CrispChat; }));
    chat = qobject_cast<CrispChatArgs*>(Navigator::instance().top()->args());
    ASSERT_NE(chat, nullptr);
    // An empty optional tells the chat that there is no subscription; the failed request does not
    // keep the page from opening.
    EXPECT_FALSE(chat->subscribe());
}

// Pulls the list past its threshold and follows the refresh through its phases: Refreshing, Done,
// then Idle.
TEST_F(SettingsPageTest, PullToRefreshReloadsAccountAndModeTogether) {
    ManualClock clock;
    auto& panel = startPanel();
    signIn(panel);
    auto* page = makePage();
    PullRefresh* pull = page->refresher();
    // The first load also asked for "user/info"; without this the count of one below would be
    // wrong.
    panel.clearRequests();
    links.running = false;
    // The values on screen stay while the refresh runs.
    const QString email = page->emailText();
    // Ends 20 beyond the threshold, so that letting go starts a refresh.
    pull->drag(PullRefresh::kThreshold + 20);
    pull->release();
    EXPECT_EQ(pull->phase(), PullRefresh::Refreshing);
    // A refresh does not count as loading, and so the rows do not fall back to the loading text.
    EXPECT_FALSE(page->loading());
    EXPECT_EQ(page->emailText(), email);
    ASSERT_TRUE(until([&] { return pull->phase() == PullRefresh::Done; }));
    EXPECT_EQ(panel.requestsTo(QStringLiteral("user/info")).size(), 1u);
    EXPECT_FALSE(pull->lastUpdate().isEmpty());
    // Done stays on screen for kResultMs; moving the manual clock by that much ends it without a
    // real wait.
    clock.advance(std::chrono::milliseconds(PullRefresh::kResultMs));
    EXPECT_EQ(pull->phase(), PullRefresh::Idle);
}

// The balance is read again when the page is shown after something elsewhere changed it: a
// purchase or top-up on another tab, a cancelled order or moved commission on a page opened
// from here. A page closed by a sign-out reads nothing.
TEST_F(SettingsPageTest, TheBalanceIsReadAgainWhenThePageIsShownAgain) {
    auto& panel = startPanel();
    signIn(panel);
    Navigator::instance().replaceAll(Route::Dashboard);
    auto* page = makePage();
    ASSERT_TRUE(until([&] { return !page->loading(); }));
    EXPECT_EQ(page->balanceText(), QStringLiteral("\u00a50.00"));

    // The ways back to the page: the first calls pageShown() directly, the other two open a page
    // on top and close it. Each step has its own balance, so a value left from the step before
    // cannot pass.
    const struct {
        const char* what;
        std::function<void()> show;
        qint64 balance;
    } steps[] = {
        {"the tab chosen again after a purchase used the balance", [&] { page->pageShown(); }, 1250},
        {"back from the orders page after a cancel refunded it",
         [&] {
             page->openOrders();
             // A failed ASSERT leaves only this lambda, not the test; the loop then goes on to its
             // own check.
             ASSERT_EQ(Navigator::instance().topId(), Route::Orders);
             Navigator::instance().pop();
         },
         3250},
        {"back from the invite page after commission moved in",
         [&] {
             page->openInvite();
             ASSERT_EQ(Navigator::instance().topId(), Route::Invite);
             Navigator::instance().pop();
         },
         7810},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // Changed on the panel's side only, so the page can learn of it just by asking again.
        panel.demoUser().balance = step.balance;
        step.show();
        // Builds the text from hundredths, for example 1250 to 12.50 and 7810 to 78.10.
        const QString expected = QStringLiteral("\u00a5") + QString::number(step.balance / 100.0, 'f', 2);
        EXPECT_TRUE(until([&] { return page->balanceText() == expected; })) << page->balanceText().toStdString();
    }

    // A sign-out closes the page opened from here: nothing is read for a session gone.
    page->openOrders();
    // The token goes first, as in a sign-out: when the orders page closes below, the settings page
    // finds no session to read for.
    test_support::waitFor(request::clearAuthToken());
    // Cleared after the sign-out, so only requests caused by the closing are counted.
    panel.clearRequests();
    Navigator::instance().replaceAll(Route::Login);
    ManualClock::settle();
    // A request that must not come cannot be waited for, so the event loop gets five short turns
    // in which a wrong one would arrive.
    for (int turn = 0; turn < 5; ++turn) until([] { return false; }, 10);
    EXPECT_TRUE(panel.requestsTo(QStringLiteral("user/info")).empty());
}

}  // namespace
