// The support pages against the panel simulator: the ticket list and its badges, the
// new-ticket sheet, the conversation with its 5 s poll, and the traffic log.
#include "components/pull_refresh.h"
#include "config.h"
#include "models/display_format.h"
#include "models/json_text.h"
#include "panel/panel_support.h"
#include "screens/dash/settings/logs/traffic_log_page.h"
#include "screens/dash/settings/support/ticket_detail_page.h"
#include "screens/dash/settings/support/ticket_page.h"
#include "services/i18n.h"
#include "services/toast.h"
#include "shell/navigator.h"
#include "shell/route_args.h"
#include "shell/sheet_presenter.h"
#include "shell/theme.h"
#include "support/manual_clock.h"
#include "support/panel_fixture.h"

#include <QByteArray>
#include <QDateTime>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <ctime>
#include <functional>

namespace {

using json = nlohmann::ordered_json;
using testbed::PanelFault;
using testbed::PanelFlavour;
using testbed::PanelReply;
using testbed::PanelSimulator;
using namespace std::chrono_literals;

// The newest toast of the overlay that serves `context`.
QString lastToast(QObject* context) {
    // A context without an overlay counts as having no toasts, so index(n - 1) is reached only
    // with n of 1 or more and the caller otherwise gets an empty string.
    ToastOverlay* o = ToastOverlay::forContext(context);
    const int n = o ? o->rowCount() : 0;
    return n ? o->data(o->index(n - 1), ToastOverlay::MessageRole).toString() : QString();
}
// Tests compare this count before and after an action, because the text alone can't tell a second
// toast from an earlier one with the same words.
int toastCount(QObject* context) {
    ToastOverlay* o = ToastOverlay::forContext(context);
    return o ? o->rowCount() : 0;
}

// The fixture of the page tests below. It gives them a screen with a toast overlay and the
// navigator at Loading, and helpers that sign in, open a page over its route and stage replies.
// The navigator, the sheet presenter and the config overrides are shared by the whole process, so
// what a test changes in them has to be put back in TearDown.
class SupportPagesTest : public PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        // Pages are built on the screen, so a lookup that starts from a page or from a sheet's
        // form ends at this overlay.
        ToastOverlay::attach(&screen, &toasts);
        Navigator::instance().replaceAll(Route::Loading);
    }
    // The order matters: sheets and routes go first, then the work they leave behind is run while
    // the overlay, the overrides and the panel are still there, and only then are those taken
    // away. The base fixture comes last, as it came first in SetUp.
    void TearDown() override {
        SheetPresenter::instance().dismissAll();
        Navigator::instance().replaceAll(Route::Loading);
        ManualClock::settle();
        // Objects passed to deleteLater() are destroyed only when their DeferredDelete event is
        // delivered. Sending it here makes them go within this test and not in the middle of the
        // next one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ToastOverlay::attach(&screen, nullptr);
        // Overrides stay in force until they are replaced, so an empty set keeps this test's
        // backend out of the next test.
        config::detail::setConfigOverrides({});
        PanelFixture::TearDown();
    }

    // A panel of the flavour, the build set to it, and the demo user signed in as the panel
    // hands out the credential.
    PanelSimulator& signedIn(PanelFlavour flavour, std::vector<std::pair<QString, QString>> build = {}) {
        // The overrides are in place before signedInPanel runs, so whatever the sign-in does
        // already sees the backend name that matches the simulator's flavour.
        build.emplace_back(QStringLiteral("backend_type"), testbed::flavourName(flavour));
        config::detail::setConfigOverrides(build);
        return signedInPanel(flavour);
    }

    // The page over its own route, loaded.
    template <typename State>
    State* open(Route::Id id) {
        // The push comes first because setRoute takes the entry that is then on top of the
        // navigator.
        Navigator::instance().push(id);
        auto* state = new State(&screen);
        state->setRoute(Navigator::instance().top());
        // EXPECT and not ASSERT: a gtest ASSERT returns without a value, which doesn't compile in
        // a function that returns the page. After a timeout the test goes on with a page that is
        // still loading.
        EXPECT_TRUE(test_support::waitUntil([&] { return !state->loading(); }));
        return state;
    }

    // Opens the conversation of one ticket the way open() does for the other pages, but with the
    // ticket id as route argument. Pass waitLoaded as false when the staged reply leaves the page
    // loading, since the wait would then fail.
    TicketDetailPageState* conversation(int ticketId, bool waitLoaded = true) {
        Navigator::instance().push(Route::TicketDetail, new TicketDetailArgs(ticketId));
        auto* state = new TicketDetailPageState(&screen);
        state->setRoute(Navigator::instance().top());
        if (waitLoaded) {
            EXPECT_TRUE(test_support::waitUntil([&] { return !state->loading(); }));
        }
        return state;
    }

    // Answers every request to the path with status 200 and {"data": ...} in place of the
    // simulator's own answer. It is a fault like the others: it holds until another one is set for
    // the path or clearFaults() runs, and the requests are still recorded and can be counted.
    static void stage(PanelSimulator& panel, const QString& path, const json& data) {
        panel.setFault(path, PanelFault::withReply(PanelReply::php(200, json{{"data", data}})));
    }

    // For roles that read well as text. Colours and flags are taken from data() directly, with
    // their own type.
    static QString roleText(const QAbstractItemModel& m, int row, int role) {
        return m.data(m.index(row, 0), role).toString();
    }

    // Members are destroyed in reverse order, so the overlay goes before the screen and whatever
    // the screen still owns. TearDown has detached it by then.
    QObject screen;
    ToastOverlay toasts;
};

// Expected texts of the client are looked up by key, so the checks hold in whichever language is
// active. Toasts written out in the tests are texts that the panel sends.
QString tr(const char* key) { return i18n::tr(QString::fromLatin1(key)); }

// ---- the ticket list ----

// The badge by status and backend. The two families write "reply_status" oppositely (V2Board
// and its forks 1 after the user, XBoard 0 after the user), so a ticket waiting for staff
// shows open on each of them.
TEST_F(SupportPagesTest, TicketStatusTable) {
    const Theme& t = Theme::instance();
    // The status is decided first: with 1 the ticket is closed whatever the reply flag says, tried
    // here with 0, 1 and 5. Any other status goes on to the flag, so XBoard with 2 and 0 is open
    // just as with 0 and 0.
    struct Case {
        const char* backend;
        qint64 status, reply;
        const char* key;
        QColor color;
    } cases[] = {
        {"V2Board", 1, 0, "ticket.status_closed", t.grey()},
        {"XBoard", 1, 1, "ticket.status_closed", t.grey()},
        {"XiaoV2Board", 1, 5, "ticket.status_closed", t.grey()},
        {"V2Board", 0, 0, "ticket.status_replied", t.green()},
        {"V2Board", 0, 1, "ticket.status_open", t.orange()},
        {"XiaoV2Board", 0, 0, "ticket.status_replied", t.green()},
        {"XiaoV2Board", 0, 1, "ticket.status_open", t.orange()},
        {"XBoard", 0, 0, "ticket.status_open", t.orange()},
        {"XBoard", 0, 1, "ticket.status_replied", t.green()},
        // Any other backend reads it as V2Board does; the name is compared exactly.
        {"", 0, 0, "ticket.status_replied", t.green()},
        {"xboard", 0, 0, "ticket.status_replied", t.green()},
        {"XBoard", 2, 0, "ticket.status_open", t.orange()},
    };
    for (const auto& c : cases) {
        // ticketStatus gets only the two numbers and takes the backend from the build's
        // configuration, so each row has to set it before the call.
        config::detail::setConfigOverrides({{QStringLiteral("backend_type"), QString::fromLatin1(c.backend)}});
        const auto s = ticket_page::ticketStatus(c.status, c.reply);
        EXPECT_EQ(s.labelKey, QString::fromLatin1(c.key)) << c.backend << " " << c.status << "/" << c.reply;
        EXPECT_EQ(s.color, c.color) << c.backend << " " << c.status << "/" << c.reply;
    }
}

// A ticket's life on each panel as the list shows it: waiting after the user wrote, replied
// after staff answered, closed.
TEST_F(SupportPagesTest, BadgeFollowsTheTicketOnEveryFlavour) {
    // All three flavours run in one test, so each round has to clear the sheets, the routes and
    // the simulator at its end. Otherwise the next round would not start from an empty list.
    for (const PanelFlavour flavour : {PanelFlavour::V2Board, PanelFlavour::XBoard, PanelFlavour::XiaoV2Board}) {
        SCOPED_TRACE(testbed::flavourName(flavour).toStdString());
        PanelSimulator& panel = signedIn(flavour);
        auto* page = open<TicketPageState>(Route::Tickets);
        EXPECT_EQ(page->body(), PanelListState::EmptyBody);

        page->showCreateSheet();
        Sheet* sheet = SheetPresenter::instance().topSheet();
        // The kind is checked before the cast, and both are ASSERTs because everything after them
        // uses the form.
        ASSERT_TRUE(sheet && sheet->kind() == Sheet::NewTicket);
        auto* form = qobject_cast<NewTicketSheetState*>(sheet->state());
        ASSERT_TRUE(form);
        form->setSubject(QStringLiteral("Node down"));
        form->setMessage(QStringLiteral("HK 02 drops every evening"));
        test_support::waitFor(form->createFlow());
        // waitFor covers the save, not the reload of the list that follows it. Waiting for
        // loading() to be false would not do, since it may be false before the reload has begun;
        // the row count shows that the new list has arrived.
        ASSERT_TRUE(test_support::waitUntil([&] { return !page->loading() && page->tickets()->rowCount() == 1; }));
        const int id = page->tickets()->ticketId(0);
        EXPECT_EQ(roleText(*page->tickets(), 0, TicketListModel::StatusKeyRole), QStringLiteral("ticket.status_open"));

        // This changes the panel only. The page shows the answer after the next load, so loadFlow
        // is run by hand.
        ASSERT_TRUE(testbed::addStaffReply(panel, id, QStringLiteral("Switch to HK 03 for now")));
        test_support::waitFor(page->loadFlow());
        EXPECT_EQ(roleText(*page->tickets(), 0, TicketListModel::StatusKeyRole),
                  QStringLiteral("ticket.status_replied"));
        EXPECT_EQ(page->tickets()->data(page->tickets()->index(0), TicketListModel::StatusColorRole).value<QColor>(),
                  Theme::instance().green());

        // Written straight into the simulator's state, as if the ticket had been closed from
        // elsewhere. The pointer is used unchecked because the id was just read from the panel's
        // own list.
        testbed::findTicket(panel.state(), id)->status = 1;
        test_support::waitFor(page->loadFlow());
        EXPECT_EQ(roleText(*page->tickets(), 0, TicketListModel::StatusKeyRole),
                  QStringLiteral("ticket.status_closed"));
        // Leaves the round's page before resetAll takes its panel away.
        SheetPresenter::instance().dismissAll();
        Navigator::instance().replaceAll(Route::Loading);
        resetAll();
    }
}

TEST_F(SupportPagesTest, NewTicketSheetChecksItsFieldsAndSendsTheBodyInOrder) {
    PanelSimulator& panel = signedIn(PanelFlavour::V2Board);
    auto* page = open<TicketPageState>(Route::Tickets);
    // Opens the sheet and returns its form, or null when no sheet came up or it is of another
    // kind.
    const auto present = [&] {
        page->showCreateSheet();
        Sheet* sheet = SheetPresenter::instance().topSheet();
        return sheet ? qobject_cast<NewTicketSheetState*>(sheet->state()) : nullptr;
    };

    // Blank after trimming: a toast and no request.
    struct Blank {
        // The three rows cover a missing subject, a message made only of spaces, a newline and a
        // tab, and both fields blank at once.
        const char* subject;
        const char* message;
    } blanks[] = {{"", "text"}, {"subject", "  \n\t "}, {"   ", ""}};
    for (const auto& b : blanks) {
        NewTicketSheetState* form = present();
        ASSERT_TRUE(form);
        form->setSubject(QString::fromUtf8(b.subject));
        form->setMessage(QString::fromUtf8(b.message));
        // Each of the three rounds raises the same text, so only the count proves that this round
        // showed a toast of its own.
        const int before = toastCount(form);
        test_support::waitFor(form->createFlow());
        EXPECT_EQ(toastCount(form), before + 1);
        EXPECT_EQ(lastToast(form), tr("auth.fill_all_fields"));
        EXPECT_FALSE(form->busy());
        // A refused form leaves its sheet open for the user to correct; the test dismisses it so
        // that the next round gets a new one.
        EXPECT_TRUE(SheetPresenter::instance().topSheet() && SheetPresenter::instance().topSheet()->isOpen());
        SheetPresenter::instance().dismissAll();
    }
    EXPECT_TRUE(panel.requestsTo(QStringLiteral("user/ticket/save")).empty());

    // Each opening starts empty; the trimmed texts go out as subject, level 0, message.
    NewTicketSheetState* form = present();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->subject(), QString());
    EXPECT_EQ(form->message(), QString());
    Sheet* sheet = SheetPresenter::instance().topSheet();
    form->setSubject(QStringLiteral("  Slow nodes "));
    form->setMessage(QStringLiteral("\nHK is slow\n"));
    // Counted before the save, so that the check below measures the one reload that the save sets
    // off.
    const size_t fetches = panel.requestsTo(QStringLiteral("user/ticket/fetch")).size();
    test_support::waitFor(form->createFlow());
    const auto saves = panel.requestsTo(QStringLiteral("user/ticket/save"));
    ASSERT_EQ(saves.size(), 1u);
    // Compared as bytes and not as parsed JSON, so the order of the keys counts too. "  Slow nodes
    // " has become "Slow nodes" and the newlines around the message are gone.
    EXPECT_EQ(saves[0].body, QByteArray(R"({"subject":"Slow nodes","level":0,"message":"HK is slow"})"));
    EXPECT_FALSE(sheet->isOpen());
    // A sheet that ends with true makes the page load its list again. The dismissal at the end of
    // this test shows the opposite case.
    EXPECT_EQ(sheet->result(), QVariant(true));
    // Asked through the page, as the sheet has closed by now; both lead to the same overlay.
    EXPECT_EQ(lastToast(page), tr("ticket.submit"));
    ASSERT_TRUE(test_support::waitUntil([&] { return page->tickets()->rowCount() == 1; }));
    EXPECT_EQ(panel.requestsTo(QStringLiteral("user/ticket/fetch")).size(), fetches + 1);

    // A failed save: the panel's message, the sheet stays with its texts and its button back.
    form = present();
    sheet = SheetPresenter::instance().topSheet();
    form->setSubject(QStringLiteral("Another"));
    form->setMessage(QStringLiteral("one more"));
    test_support::waitFor(form->createFlow());
    // The ticket from the step before is still waiting for staff, and this panel takes no second
    // one until then. The refusal is the simulator's own, no fault is set.
    EXPECT_EQ(lastToast(form), QStringLiteral("存在其它工单尚未处理"));
    EXPECT_TRUE(sheet->isOpen());
    EXPECT_FALSE(form->busy());
    EXPECT_EQ(form->subject(), QStringLiteral("Another"));
    // Without a message of the panel's: the fallback.
    panel.setFault(QStringLiteral("user/ticket/save"),
                   PanelFault::withReply(PanelReply::text(500, "", "application/json")));
    // The form still holds its texts after the failure, so the same flow can simply run again. The
    // empty body carries no message to show.
    test_support::waitFor(form->createFlow());
    EXPECT_EQ(lastToast(form), tr("common.submit_failed"));

    // Dismissed while the save runs: no toast, no reload.
    panel.setFault(QStringLiteral("user/ticket/save"), PanelFault::delay(300));
    // Closing the first ticket lets the panel accept a new one. Without this the save would be
    // refused as before, and the checks below would no longer be about a save that succeeds after
    // the dismissal.
    testbed::findTicket(panel.state(), 1)->status = 1;
    const int toastsBefore = toastCount(page);
    const size_t fetchesBefore = panel.requestsTo(QStringLiteral("user/ticket/fetch")).size();
    // The flow is kept and not waited for, so the save is on its way while the next lines run. The
    // button is busy as soon as the call returns.
    auto running = form->createFlow();
    EXPECT_TRUE(form->busy());
    // A second tap while busy sends nothing more.
    test_support::waitFor(form->createFlow());
    sheet->dismiss();
    // Lets the delayed save come to its end. Only after that, and after the remaining work has
    // settled, does an unchanged toast and fetch count mean anything.
    test_support::waitFor(std::move(running));
    ManualClock::settle();
    // The four are the accepted save, the refused one, the one with the empty 500 and the delayed
    // one. The second tap adds none, and neither do the blank forms.
    EXPECT_EQ(panel.requestsTo(QStringLiteral("user/ticket/save")).size(), 4u);
    EXPECT_EQ(toastCount(page), toastsBefore);
    EXPECT_EQ(panel.requestsTo(QStringLiteral("user/ticket/fetch")).size(), fetchesBefore);
}

TEST_F(SupportPagesTest, TicketListStates) {
    // The flavour matters for the badges: on XBoard a reply_status of 0 means that the ticket
    // waits for staff.
    PanelSimulator& panel = signedIn(PanelFlavour::XBoard);
    // Objects only, in the panel's order; a subject of another type shows as its text; a
    // record without a time shows the epoch.
    stage(panel, QStringLiteral("user/ticket/fetch"),
          json::array(
              {json{{"id", 7}, {"subject", "later"}, {"status", 0}, {"reply_status", 1}, {"updated_at", 1767571200.9}},
               5, "x", nullptr, json{{"id", 3}, {"subject", json{{"k", 1}}}, {"status", nullptr}}}));
    auto* page = open<TicketPageState>(Route::Tickets);
    ASSERT_EQ(page->body(), PanelListState::ListBody);
    // Of the five staged entries the number, the string and the null are dropped, which leaves
    // tickets 7 and 3.
    ASSERT_EQ(page->tickets()->rowCount(), 2);
    EXPECT_EQ(page->tickets()->ticketId(0), 7);
    EXPECT_EQ(page->tickets()->ticketId(1), 3);
    EXPECT_EQ(roleText(*page->tickets(), 1, TicketListModel::SubjectRole), QStringLiteral(R"({"k":1})"));
    // The fraction is cut off: 1767571200.9 shows the same time as 1767571200.
    EXPECT_EQ(roleText(*page->tickets(), 0, TicketListModel::TimeRole), display_format::panelTime(1767571200));
    EXPECT_EQ(roleText(*page->tickets(), 1, TicketListModel::TimeRole), display_format::panelTime(0));
    // This record has a null status and no reply_status, and gets the badge that XBoard gives to 0
    // and 0.
    EXPECT_EQ(roleText(*page->tickets(), 1, TicketListModel::StatusKeyRole), QStringLiteral("ticket.status_open"));

    // A failure: its text, the earlier rows kept behind it; retry brings them back.
    panel.setFault(QStringLiteral("user/ticket/fetch"), PanelFault::withStatus(500, QStringLiteral("boom")));
    test_support::waitFor(page->loadFlow());
    EXPECT_EQ(page->body(), PanelListState::ErrorBody);
    EXPECT_EQ(page->error(), QStringLiteral("boom"));
    // The model is not emptied by a failure; only the body changes to the error.
    EXPECT_EQ(page->tickets()->rowCount(), 2);
    // The staged list was a fault as well, so from here the simulator answers for itself. The demo
    // user has no tickets there, which is why the reload ends with the empty body and the error
    // text cleared.
    panel.clearFaults();
    test_support::waitFor(page->loadFlow());
    EXPECT_EQ(page->body(), PanelListState::EmptyBody);
    EXPECT_EQ(page->error(), QString());

    // An answer that holds no list counts as an empty list and not as an error. Only a request
    // that fails gives the error body, with the general text when the reply has no message and the
    // network text when there was no connection.
    struct Case {
        const char* name;
        PanelFault fault;
        PanelListState::Body body;
        QString error;
    } cases[] = {
        {"data not a list",
         PanelFault::withReply(PanelReply::php(200, json{{"status", "success"}, {"data", {{"id", 1}}}})),
         PanelListState::EmptyBody, QString()},
        {"a body that is not JSON", PanelFault::nonJson(), PanelListState::EmptyBody, QString()},
        {"a failure without a message", PanelFault::withReply(PanelReply::text(502, "", "text/html")),
         PanelListState::ErrorBody, tr("common.load_failed")},
        {"no connection", PanelFault::refuse(), PanelListState::ErrorBody, tr("network.unreachable")},
    };
    for (auto& c : cases) {
        // A new fault replaces the earlier one for the path, so the cases don't add up. They share
        // one page, which also checks that each load sets body and error anew.
        panel.setFault(QStringLiteral("user/ticket/fetch"), c.fault);
        test_support::waitFor(page->loadFlow());
        EXPECT_EQ(page->body(), c.body) << c.name;
        EXPECT_EQ(page->error(), c.error) << c.name;
    }
}

TEST_F(SupportPagesTest, CreateButtonFollowsTheBuild) {
    struct Case {
        std::optional<QString> value;
        bool shown;
    } cases[] = {{QStringLiteral("true"), true},
                 {QStringLiteral("false"), false},
                 {QStringLiteral("TRUE"), false},
                 {QString(), false}};
    for (const auto& c : cases) {
        // The setting has to be the exact text "true"; "TRUE" hides the button. No panel is
        // needed, since the page is only constructed and never loads.
        config::detail::setConfigOverrides({{QStringLiteral("allow_create_ticket"), *c.value}});
        TicketPageState page(&screen);
        EXPECT_EQ(page.canCreate(), c.shown) << c.value->toStdString();
    }
}

// A tap opens the conversation of that ticket; its close reloads the list.
TEST_F(SupportPagesTest, ConversationOpensFromTheListAndReloadsItOnClose) {
    PanelSimulator& panel = signedIn(PanelFlavour::V2Board);
    // The helper puts tickets straight into the simulator, so two can be open at once although the
    // save request would refuse the second.
    testbed::openTicket(panel, panel.demoUser(), QStringLiteral("a"), QStringLiteral("b"));
    const int second = testbed::openTicket(panel, panel.demoUser(), QStringLiteral("c"), QStringLiteral("d"));
    auto* page = open<TicketPageState>(Route::Tickets);
    ASSERT_EQ(page->tickets()->rowCount(), 2);
    EXPECT_EQ(page->tickets()->ticketId(0), second);  // newest first
    const size_t fetches = panel.requestsTo(QStringLiteral("user/ticket/fetch")).size();
    // The argument is the row, not the ticket id. The id travels in the route's arguments, which
    // is what the checks below read.
    page->openTicket(0);
    ASSERT_EQ(Navigator::instance().topId(), Route::TicketDetail);
    auto* args = qobject_cast<TicketDetailArgs*>(Navigator::instance().top()->args());
    ASSERT_TRUE(args);
    EXPECT_EQ(args->ticketId(), second);
    // No conversation page is built in this test, only its route is pushed. Any fetch seen here
    // would therefore come from the list, which must wait until the conversation closes.
    ManualClock::settle();
    EXPECT_EQ(panel.requestsTo(QStringLiteral("user/ticket/fetch")).size(), fetches);
    Navigator::instance().pop();
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return panel.requestsTo(QStringLiteral("user/ticket/fetch")).size() == fetches + 1; }));
}

// A pull past the threshold reloads; the list gives way to the indicator until the reply.
TEST_F(SupportPagesTest, PullToRefresh) {
    // Time moves only through advance(), so the result text stays up until the test lets its
    // display time pass.
    ManualClock clock;
    PanelSimulator& panel = signedIn(PanelFlavour::V2Board);
    // The traffic log stands in for any list page with a refresher; its requests are easy to count
    // because nothing else here asks for them.
    auto* page = open<TrafficLogPageState>(Route::TrafficLog);
    PullRefresh* pull = page->refresher();
    EXPECT_FALSE(pull->lastUpdate().isEmpty());
    const size_t loads = panel.requestsTo(QStringLiteral("user/stat/getTrafficLog")).size();

    // Twenty is short of the threshold, so letting go returns to idle without a request.
    pull->drag(20);
    EXPECT_EQ(pull->phase(), PullRefresh::Pulling);
    EXPECT_EQ(pull->textKey(), QStringLiteral("common.pull_refresh"));
    pull->release();
    EXPECT_EQ(pull->phase(), PullRefresh::Idle);
    EXPECT_EQ(panel.requestsTo(QStringLiteral("user/stat/getTrafficLog")).size(), loads);

    pull->drag(PullRefresh::kThreshold + 1);
    EXPECT_EQ(pull->textKey(), QStringLiteral("common.release_refresh"));
    pull->release();
    // The phase and the loading body are set within release(), before any reply can have come in.
    EXPECT_EQ(pull->phase(), PullRefresh::Refreshing);
    EXPECT_EQ(pull->textKey(), QStringLiteral("common.refreshing"));
    EXPECT_EQ(page->body(), PanelListState::LoadingBody);
    // Further pulls while it runs change nothing.
    pull->drag(PullRefresh::kThreshold * 2);
    pull->release();
    ASSERT_TRUE(test_support::waitUntil([&] { return !page->loading(); }));
    // Two releases, one request: the second pull fell into the running refresh and was ignored.
    EXPECT_EQ(panel.requestsTo(QStringLiteral("user/stat/getTrafficLog")).size(), loads + 1);
    EXPECT_EQ(pull->textKey(), QStringLiteral("common.refresh_done"));
    // The outcome is shown for kResultMs after the reply, then the indicator is idle again and can
    // take the next pull.
    clock.advance(std::chrono::milliseconds(PullRefresh::kResultMs));
    EXPECT_EQ(pull->phase(), PullRefresh::Idle);

    panel.setFault(QStringLiteral("user/stat/getTrafficLog"), PanelFault::withStatus(500));
    // Exactly the threshold is already enough to refresh, as the failure text below shows.
    pull->drag(PullRefresh::kThreshold);
    pull->release();
    ASSERT_TRUE(test_support::waitUntil([&] { return !page->loading(); }));
    EXPECT_EQ(pull->textKey(), QStringLiteral("common.refresh_failed"));
    EXPECT_EQ(page->body(), PanelListState::ErrorBody);
}

// ---- the conversation ----

TEST(TicketDetail, WhoseMessageAndClosedTables) {
    // A message is the user's own for true and for the number 1, also written as 1.0. Text such as
    // "1" or "true" does not count, nor does 2.
    struct Mine {
        json value;
        bool mine;
    } mineCases[] = {{true, true},   {1, true},        {1.0, true},     {"1", false}, {0, false},
                     {false, false}, {nullptr, false}, {"true", false}, {2, false}};
    for (const auto& c : mineCases)
        EXPECT_EQ(TicketMessage::fromJson(json{{"is_me", c.value}}).mine, c.mine) << json_text::dump(c.value);
    EXPECT_FALSE(TicketMessage::fromJson(json::object()).mine);
    // Stricter than is_me: only the number 1 closes a ticket, and a boolean true does not.
    struct Closed {
        json value;
        bool closed;
    } closedCases[] = {{1, true}, {1.0, true}, {"1", false}, {0, false}, {true, false}, {nullptr, false}};
    for (const auto& c : closedCases)
        EXPECT_EQ(TicketThread::fromJson(json{{"status", c.value}}).closed, c.closed) << json_text::dump(c.value);
    // Entries that are not objects are dropped, so 3 and "x" go. The empty object stays and makes
    // the second message.
    EXPECT_EQ(TicketThread::fromJson(json{{"message", {json{{"a", 1}}, 3, "x", json::object()}}}).messages.size(), 2u);
    EXPECT_TRUE(TicketThread::fromJson(json{{"message", nullptr}}).messages.empty());
}

// Load, then a poll every 5 s: a staff answer added on the panel shows within one poll.
TEST_F(SupportPagesTest, StaffReplyArrivesWithinOnePoll) {
    // Each round has its own clock, so the poll interval is counted from zero for both flavours.
    for (const PanelFlavour flavour : {PanelFlavour::V2Board, PanelFlavour::XBoard}) {
        SCOPED_TRACE(testbed::flavourName(flavour).toStdString());
        ManualClock clock;
        PanelSimulator& panel = signedIn(flavour);
        const int id =
            testbed::openTicket(panel, panel.demoUser(), QStringLiteral("Node down"), QStringLiteral("help"));
        int scrolls = 0;
        auto* chat = conversation(id);
        // Connected after the first load, so the counter holds only the scrolls that come later.
        // The one expected below is caused by the poll that brings the answer.
        QObject::connect(chat, &TicketDetailPageState::scrollToBottomRequested, [&] { ++scrolls; });
        EXPECT_EQ(chat->title(), QStringLiteral("Node down"));
        ASSERT_EQ(chat->messages()->rowCount(), 1);
        EXPECT_TRUE(chat->messages()->data(chat->messages()->index(0), TicketMessageModel::MineRole).toBool());
        EXPECT_TRUE(chat->polling());
        EXPECT_TRUE(chat->hasTicket());
        EXPECT_FALSE(chat->closed());

        const size_t fetches = panel.requestsTo(QStringLiteral("user/ticket/fetch")).size();
        // At 4.9 s nothing has been asked. The answer is then added on the panel, and the last 100
        // ms complete the 5 s, which pins the interval down to exactly one fetch.
        clock.advance(4900ms);
        EXPECT_EQ(panel.requestsTo(QStringLiteral("user/ticket/fetch")).size(), fetches);
        ASSERT_TRUE(testbed::addStaffReply(panel, id, QStringLiteral("Try HK 03")));
        clock.advance(100ms);
        ASSERT_TRUE(test_support::waitUntil([&] { return chat->messages()->rowCount() == 2; }));
        EXPECT_EQ(panel.requestsTo(QStringLiteral("user/ticket/fetch")).size(), fetches + 1);
        EXPECT_FALSE(chat->messages()->data(chat->messages()->index(1), TicketMessageModel::MineRole).toBool());
        EXPECT_EQ(roleText(*chat->messages(), 1, TicketMessageModel::TextRole), QStringLiteral("Try HK 03"));
        EXPECT_EQ(scrolls, 1);
        // Still polling: the next tick asks again.
        clock.advance(5000ms);
        // Advancing the clock fires the timer, but the request reaches the simulator only as the
        // event loop runs, so the count has to be waited for.
        ASSERT_TRUE(test_support::waitUntil(
            [&] { return panel.requestsTo(QStringLiteral("user/ticket/fetch")).size() == fetches + 2; }));
        // Leaving the page stops its timer before resetAll takes the panel away.
        Navigator::instance().replaceAll(Route::Loading);
        resetAll();
    }
}

// A poll takes a new thread only when the count changed; of an unchanged thread it takes
// the status alone, so a ticket closed on the panel loses its reply bar and its timer.
TEST_F(SupportPagesTest, PollTakesACountChangeOrTheStatus) {
    ManualClock clock;
    PanelSimulator& panel = signedIn(PanelFlavour::V2Board);
    // Builds ticket 4 with the given status and texts; messages at even positions are the user's.
    // Every reply is staged, so the simulator needs no such ticket of its own.
    const auto ticket = [](int status, std::vector<std::string> texts) {
        json messages = json::array();
        for (size_t i = 0; i < texts.size(); ++i) messages.push_back({{"message", texts[i]}, {"is_me", i % 2 == 0}});
        return json{{"id", 4}, {"subject", "s"}, {"status", status}, {"message", messages}};
    };
    const QString path = QStringLiteral("user/ticket/fetch");
    stage(panel, path, ticket(0, {"a", "b"}));
    auto* chat = conversation(4);
    ASSERT_EQ(chat->messages()->rowCount(), 2);
    int changes = 0;
    QObject::connect(chat, &TicketDetailPageState::ticketChanged, [&] { ++changes; });

    // The steps run in order on one page, each building on the state the last one left. The
    // closing step has to be the last because it ends the polling. "edited" never shows: two
    // messages against two counts as unchanged, and the second row stays "b".
    struct Step {
        const char* name;
        json reply;  // the staged "data"
        int rows;
        const char* second;
        bool closed;
        bool polling;
        int changes;
    } steps[] = {
        {"same count, other text: nothing", ticket(0, {"a", "edited"}), 2, "b", false, true, 0},
        {"not an object: nothing", json::array(), 2, "b", false, true, 0},
        {"same count, closed: the status only", ticket(1, {"a", "edited"}), 2, "b", true, false, 1},
    };
    for (const auto& s : steps) {
        stage(panel, path, s.reply);
        changes = 0;
        // The poll is run directly and not through the clock, so each step is exactly one poll
        // with the reply just staged.
        test_support::waitFor(chat->pollFlow());
        EXPECT_EQ(chat->messages()->rowCount(), s.rows) << s.name;
        EXPECT_EQ(roleText(*chat->messages(), 1, TicketMessageModel::TextRole), QString::fromLatin1(s.second))
            << s.name;
        EXPECT_EQ(chat->closed(), s.closed) << s.name;
        EXPECT_EQ(chat->polling(), s.polling) << s.name;
        EXPECT_EQ(changes, s.changes) << s.name;
    }
    // No timer once closed: time passes without a request.
    const size_t fetches = panel.requestsTo(path).size();
    // Twenty seconds would be four polls if the timer were still running.
    clock.advance(20s);
    ManualClock::settle();
    EXPECT_EQ(panel.requestsTo(path).size(), fetches);

    // A new count replaces the thread (and a closed status there stops the timer too).
    stage(panel, path, ticket(0, {"a", "b"}));
    auto* other = conversation(4);
    ASSERT_TRUE(other->polling());
    // Three messages against two: now the whole thread is taken, its texts together with its
    // status.
    stage(panel, path, ticket(1, {"a", "b", "c"}));
    test_support::waitFor(other->pollFlow());
    EXPECT_EQ(other->messages()->rowCount(), 3);
    EXPECT_TRUE(other->closed());
    EXPECT_FALSE(other->polling());
    // A failed poll shows nothing.
    const int before = toastCount(other);
    panel.setFault(path, PanelFault::withStatus(500, QStringLiteral("boom")));
    // Run by hand, since the closed ticket no longer polls by itself. The error has a message, yet
    // no toast appears and the three rows stay.
    test_support::waitFor(other->pollFlow());
    EXPECT_EQ(toastCount(other), before);
    EXPECT_EQ(other->messages()->rowCount(), 3);
}

TEST_F(SupportPagesTest, ClosedTicketHasNoReplyBarAndNoPoll) {
    ManualClock clock;
    PanelSimulator& panel = signedIn(PanelFlavour::XBoard);
    const int id = testbed::openTicket(panel, panel.demoUser(), QStringLiteral("old"), QStringLiteral("x"));
    // Closed on the panel before the page opens, so the very first load has to find it closed and
    // never start the timer.
    testbed::findTicket(panel.state(), id)->status = 1;
    auto* chat = conversation(id);
    EXPECT_TRUE(chat->hasTicket());
    EXPECT_TRUE(chat->closed());
    EXPECT_FALSE(chat->polling());
    const size_t fetches = panel.requestsTo(QStringLiteral("user/ticket/fetch")).size();
    // Long enough for six polls.
    clock.advance(30s);
    EXPECT_EQ(panel.requestsTo(QStringLiteral("user/ticket/fetch")).size(), fetches);
}

TEST_F(SupportPagesTest, SendingReloadsTheThread) {
    ManualClock clock;
    PanelSimulator& panel = signedIn(PanelFlavour::V2Board);
    const int id = testbed::openTicket(panel, panel.demoUser(), QStringLiteral("s"), QStringLiteral("first"));
    auto* chat = conversation(id);
    const QString reply = QStringLiteral("user/ticket/reply");

    // Blanks send nothing and show nothing.
    chat->setReplyText(QStringLiteral(" \n "));
    // Unlike the new-ticket sheet, which asks for its fields to be filled in, a blank reply is
    // passed over silently.
    const int toastsBefore = toastCount(chat);
    test_support::waitFor(chat->sendFlow());
    EXPECT_TRUE(panel.requestsTo(reply).empty());
    EXPECT_EQ(toastCount(chat), toastsBefore);

    // The panel refuses a second message before staff answered: its text, the input kept.
    chat->setReplyText(QStringLiteral("still down"));
    test_support::waitFor(chat->sendFlow());
    // The ticket's first message is itself still waiting for staff, so the panel already refuses
    // this one.
    EXPECT_EQ(lastToast(chat), QStringLiteral("请等待技术支持回复"));
    EXPECT_EQ(chat->replyText(), QStringLiteral("still down"));
    EXPECT_FALSE(chat->sending());

    // With an answer from staff the panel takes the user's next message. The clock has not moved,
    // so the page has not polled and still shows one message.
    testbed::addStaffReply(panel, id, QStringLiteral("checking"));
    chat->setReplyText(QStringLiteral("  thanks  "));
    const size_t fetches = panel.requestsTo(QStringLiteral("user/ticket/fetch")).size();
    test_support::waitFor(chat->sendFlow());
    const auto sent = panel.requestsTo(reply);
    // The refused try was sent too and is sent[0]; the accepted one is sent[1], with its text
    // trimmed.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].body, QStringLiteral(R"({"id":%1,"message":"thanks"})").arg(id).toUtf8());
    EXPECT_EQ(chat->replyText(), QString());
    EXPECT_EQ(panel.requestsTo(QStringLiteral("user/ticket/fetch")).size(), fetches + 1);
    // The reload brings in everything at once: "first", the staff's "checking" and the new
    // "thanks".
    EXPECT_EQ(chat->messages()->rowCount(), 3);
    EXPECT_TRUE(chat->polling());
    EXPECT_FALSE(chat->sending());

    // Without the panel's own message: the fallback.
    panel.setFault(reply, PanelFault::refuse());
    chat->setReplyText(QStringLiteral("again"));
    test_support::waitFor(chat->sendFlow());
    EXPECT_EQ(lastToast(chat), tr("network.unreachable"));
    panel.setFault(reply, PanelFault::withReply(PanelReply::text(500, "", "application/json")));
    // The failed try before this kept its text, so there is still something to send without
    // setting it again.
    test_support::waitFor(chat->sendFlow());
    EXPECT_EQ(lastToast(chat), tr("ticket.send_failed"));
}

TEST_F(SupportPagesTest, ClosingStopsThePollAndLeavesThePage) {
    ManualClock clock;
    PanelSimulator& panel = signedIn(PanelFlavour::XBoard);
    const int id = testbed::openTicket(panel, panel.demoUser(), QStringLiteral("s"), QStringLiteral("m"));
    auto* chat = conversation(id);
    ASSERT_TRUE(chat->polling());

    // A failed close: the panel's text (or the fallback), the button back, polling on.
    struct Failure {
        PanelFault fault;
        QString toast;
    } failures[] = {{PanelFault::withStatus(500, QStringLiteral("关闭失败")), QStringLiteral("关闭失败")},
                    {PanelFault::withReply(PanelReply::text(500, "", "application/json")), tr("ticket.close_failed")}};
    // The page has to stay usable after each failure: a closing() left at true or a stopped timer
    // would show up here.
    for (auto& f : failures) {
        panel.setFault(QStringLiteral("user/ticket/close"), f.fault);
        test_support::waitFor(chat->closeFlow());
        EXPECT_EQ(lastToast(chat), f.toast);
        EXPECT_FALSE(chat->closing());
        EXPECT_TRUE(chat->polling());
    }
    panel.clearFaults();
    EXPECT_EQ(Navigator::instance().topId(), Route::TicketDetail);
    test_support::waitFor(chat->closeFlow());
    EXPECT_EQ(lastToast(chat), tr("ticket.status_closed"));
    EXPECT_FALSE(chat->polling());
    // The conversation was pushed over Loading, so a successful close takes the page off and that
    // route is on top again.
    EXPECT_EQ(Navigator::instance().topId(), Route::Loading);
    EXPECT_EQ(testbed::findTicket(panel.state(), id)->status, 1);
    const auto closes = panel.requestsTo(QStringLiteral("user/ticket/close"));
    // Failed tries are recorded as well, so the request that got through is the last one.
    EXPECT_EQ(closes.back().body, QStringLiteral(R"({"id":%1})").arg(id).toUtf8());
}

// After a failed first load the page keeps the reply bar; a reply that gets through loads
// the ticket and starts polling.
TEST_F(SupportPagesTest, FailedFirstLoadStillTakesAReply) {
    ManualClock clock;
    PanelSimulator& panel = signedIn(PanelFlavour::V2Board);
    const int id = testbed::openTicket(panel, panel.demoUser(), QStringLiteral("s"), QStringLiteral("m"));
    // Without this answer the panel would refuse the reply that the test sends further down.
    testbed::addStaffReply(panel, id, QStringLiteral("hello"));
    // The fault covers one fetch only. The reload after the reply gets the simulator's own answer.
    panel.setFault(QStringLiteral("user/ticket/fetch"), PanelFault::withStatus(500).times(1));
    auto* chat = conversation(id);
    EXPECT_EQ(lastToast(chat), tr("common.load_failed"));
    // The failed load ends the loading but leaves no ticket. That also means "not closed", which
    // is what keeps the reply bar, while the timer needs a loaded ticket and stays off.
    EXPECT_FALSE(chat->hasTicket());
    EXPECT_FALSE(chat->closed());
    EXPECT_FALSE(chat->polling());
    EXPECT_EQ(chat->title(), tr("ticket.title"));
    EXPECT_EQ(chat->messages()->rowCount(), 0);

    chat->setReplyText(QStringLiteral("are you there"));
    test_support::waitFor(chat->sendFlow());
    EXPECT_TRUE(chat->hasTicket());
    // The two messages that were there before and the reply just sent, although the first load
    // never showed any of them.
    EXPECT_EQ(chat->messages()->rowCount(), 3);
    EXPECT_TRUE(chat->polling());

    // A first reply that is no ticket leaves the indicator up and starts no poll.
    stage(panel, QStringLiteral("user/ticket/fetch"), json::array());
    const size_t fetches = panel.requestsTo(QStringLiteral("user/ticket/fetch")).size();
    // This page never finishes loading, so the helper must not wait for it. The first conversation
    // is still open, but with the clock standing still its timer adds no fetch to the count.
    auto* odd = conversation(id, false);
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return panel.requestsTo(QStringLiteral("user/ticket/fetch")).size() == fetches + 1; }));
    // The count above tells only that the request has reached the simulator. These rounds of the
    // event loop give the reply time to come back, so that the checks are made after it and not
    // before.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(odd->loading());
    EXPECT_FALSE(odd->polling());
}

// Leaving the page ends its timer, whenever its view goes.
TEST_F(SupportPagesTest, LeavingThePageEndsThePoll) {
    ManualClock clock;
    PanelSimulator& panel = signedIn(PanelFlavour::V2Board);
    const int id = testbed::openTicket(panel, panel.demoUser(), QStringLiteral("s"), QStringLiteral("m"));
    auto* chat = conversation(id);
    ASSERT_TRUE(chat->polling());
    // Only the route is popped; the state object lives on, so polling() can still be asked. It is
    // the closed route that stops the timer, not the destruction of the page.
    Navigator::instance().pop();
    ManualClock::settle();
    EXPECT_FALSE(chat->polling());
    const size_t fetches = panel.requestsTo(QStringLiteral("user/ticket/fetch")).size();
    clock.advance(15s);
    EXPECT_EQ(panel.requestsTo(QStringLiteral("user/ticket/fetch")).size(), fetches);
}

// ---- the traffic log ----

TEST_F(SupportPagesTest, TrafficCards) {
    PanelSimulator& panel = signedIn(PanelFlavour::V2Board);
    // Days as a +08:00 panel stamps them: 2026-01-05 and 2026-01-06 start at 16:00 UTC the day before.
    stage(panel, QStringLiteral("user/stat/getTrafficLog"),
          json::array({json{{"u", 2048}, {"d", 0}, {"record_at", 1767542400}},
                       json{{"u", 0}, {"d", 0}, {"record_at", 1767628800}, {"server_rate", "0.5"}}, "not a record",
                       json{{"u", 1536.7}, {"d", 5LL * 1024 * 1024 * 1024}, {"server_rate", 1.5}},
                       json{{"server_rate", nullptr}, {"u", nullptr}}}));
    auto* page = open<TrafficLogPageState>(Route::TrafficLog);
    const TrafficLogModel& m = *page->records();
    // The string in the list is dropped and the four records remain, among them the one with
    // neither traffic nor date.
    ASSERT_EQ(m.rowCount(), 4);
    // A rate may come as text or as a number, and a null or missing one counts as 1. Without
    // record_at the date is the epoch's. The sizes step by 1024: 2048 bytes are 2.00 KB, 1536.7
    // are 1.50 KB and 5 * 1024^3 are 5.00 GB.
    struct Row {
        QString date, rate, up, down;
    } rows[] = {
        // The panel's order, not sorted by date.
        {"2026-01-05", "1x", "2.00 KB", "0.00 B"},
        {"2026-01-06", "0.5x", "0.00 B", "0.00 B"},
        {"1970-01-01", "1.5x", "1.50 KB", "5.00 GB"},
        {"1970-01-01", "1x", "0.00 B", "0.00 B"},
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(roleText(m, i, TrafficLogModel::DateRole), rows[i].date) << i;
        EXPECT_EQ(roleText(m, i, TrafficLogModel::RateRole), rows[i].rate) << i;
        EXPECT_EQ(roleText(m, i, TrafficLogModel::UploadRole), rows[i].up) << i;
        EXPECT_EQ(roleText(m, i, TrafficLogModel::DownloadRole), rows[i].down) << i;
    }
}

// This month's rows as each panel sends them: newest first, the rate as decimal text, each
// day the panel's own (+08:00) on a desktop in UTC.
TEST_F(SupportPagesTest, TrafficLogOfTheMonth) {
    // Null when the variable isn't set, which the end of the test needs to know in order to
    // restore it.
    const QByteArray savedZone = qgetenv("TZ");
    qputenv("TZ", "UTC0");
    // The C library takes up a changed TZ reliably only after tzset(). In UTC the panel's midnight
    // falls at 16:00 of the day before, so a page that used the desktop's zone would show every
    // date one day early.
    tzset();
    for (const PanelFlavour flavour : {PanelFlavour::V2Board, PanelFlavour::XBoard}) {
        SCOPED_TRACE(testbed::flavourName(flavour).toStdString());
        PanelSimulator& panel = signedIn(flavour);
        // The panel's day and not the desktop's: for eight hours of each day the two differ.
        const QDate today = panel.state().today();
        const QDate first(today.year(), today.month(), 1);
        const auto at = [&panel](const QDate& d) { return panel.state().dayStart(d); };
        const auto written = [](const QDate& d) { return d.toString(QStringLiteral("yyyy-MM-dd")); };
        const int uid = panel.demoUser().id;
        // Of the four records two may show. The second lies in the previous month and the last
        // belongs to user 2. The first of the month is stored before today's record but has to
        // appear below it.
        panel.state().trafficLog = {{uid, 2048, 0, at(first), QStringLiteral("1.00")},
                                    {uid, 1, 2, at(first.addDays(-1)), QStringLiteral("1.00")},
                                    {uid, 0, 1024, at(today), QStringLiteral("1.50")},
                                    {2, 5, 5, at(today), QStringLiteral("1.00")}};
        auto* page = open<TrafficLogPageState>(Route::TrafficLog);
        const TrafficLogModel& m = *page->records();
        ASSERT_EQ(m.rowCount(), 2);
        EXPECT_EQ(roleText(m, 0, TrafficLogModel::DateRole), written(today));
        // The rate comes as text and is shown as it was sent, with both decimals. In the test
        // above the number 1.5 gave "1.5x".
        EXPECT_EQ(roleText(m, 0, TrafficLogModel::RateRole), QStringLiteral("1.50x"));
        EXPECT_EQ(roleText(m, 0, TrafficLogModel::DownloadRole), QStringLiteral("1.00 KB"));
        EXPECT_EQ(roleText(m, 1, TrafficLogModel::DateRole), written(first));
        EXPECT_EQ(roleText(m, 1, TrafficLogModel::UploadRole), QStringLiteral("2.00 KB"));
        Navigator::instance().replaceAll(Route::Loading);
        resetAll();
    }
    // A variable that was not set is removed again, not left as an empty value, and tzset() makes
    // the restored zone count for the tests that follow.
    if (savedZone.isNull()) qunsetenv("TZ");
    else qputenv("TZ", savedZone);
    tzset();
}

}  // namespace
