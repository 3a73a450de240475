// The route stack and the sheet presenter: awaited pushes and sheets, the three ways the
// stack changes, and sheets that go with their page.
#include "shell/navigator.h"
#include "platform/app_logger.h"
#include "shell/route_args.h"
#include "shell/sheet_presenter.h"
#include "support/manual_clock.h"

#include <QPointer>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Ids = QList<Route::Id>;

// Runs a task to its first suspension and keeps track of whether it has ended.
struct Watch {
    // Turns true only once the watching coroutine has run past its co_await, so false after a push
    // or a present means the waiter is still suspended.
    bool done = false;
    // Filled by watchSheet() alone. It stays an invalid QVariant when the sheet ended without a
    // value.
    QVariant result;
};

// The callers drop the returned task: a QCoro task starts at the call and runs on when its handle
// goes. The Watch comes as a shared_ptr by value, so the coroutine's frame keeps it alive until
// the waiter resumes, even after the test's own pointer is gone.
QCoro::Task<void> watchPush(Route::Id id, QObject* args, std::shared_ptr<Watch> w) {
    co_await Navigator::instance().push(id, args);
    w->done = true;
}

QCoro::Task<void> watchSheet(Sheet::Kind kind, std::shared_ptr<Watch> w) {
    w->result = co_await SheetPresenter::instance().present(kind);
    w->done = true;
}

// Like watchSheet(), but through the typed await: `out` receives an optional that is empty when
// the sheet gave no bool.
QCoro::Task<void> watchBool(Sheet::Kind kind, std::shared_ptr<std::optional<bool>> out, std::shared_ptr<Watch> w) {
    *out = co_await SheetPresenter::instance().presentFor<bool>(kind);
    w->done = true;
}

class NavigatorTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    // The navigator and the presenter are singletons, so each test starts and ends here.
    // Dismissing the sheets and replacing the stack resumes any waiter left over, and settle()
    // lets those coroutines finish before the next test pushes its own.
    static void reset() {
        app_logger::appLogger().setConsoleEnabled(false);
        SheetPresenter::instance().dismissAll();
        Navigator::instance().replaceAll(Route::Loading);
        ManualClock::settle();
        // Closed sheets stay in the model for their exit time, so they are released by hand rather
        // than waited for. The loop walks a copy, which stays valid should release() take entries
        // out of the presenter's list.
        for (Sheet* s : QList<Sheet*>(SheetPresenter::instance().sheets())) SheetPresenter::instance().release(s);
    }
    static Navigator& nav() { return Navigator::instance(); }
    static SheetPresenter& sheets() { return SheetPresenter::instance(); }
};

// Two pushes are awaited at once, one above the other. Popping the upper route must resume its
// waiter alone; the lower one resumes only when its own route is popped.
TEST_F(NavigatorTest, PushCompletesWhenItsRouteCloses) {
    nav().replaceAll(Route::Dashboard);
    auto orders = std::make_shared<Watch>();
    auto detail = std::make_shared<Watch>();
    watchPush(Route::Orders, nullptr, orders);
    // Created without a parent and held by a QPointer, which turns null on deletion and so shows
    // whether the route took its arguments with it.
    QPointer<OrderDetailArgs> args = new OrderDetailArgs(QStringLiteral("2026010512345678901234567"));
    watchPush(Route::OrderDetail, args, detail);
    EXPECT_EQ(nav().ids(), (Ids{Route::Dashboard, Route::Orders, Route::OrderDetail}));
    auto* top = qobject_cast<OrderDetailArgs*>(nav().top()->args());
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->tradeNo(), QStringLiteral("2026010512345678901234567"));

    QPointer<Route> route = nav().top();
    nav().pop();
    EXPECT_FALSE(detail->done) << "the waiter resumes on the next turn of the loop";
    ManualClock::settle();
    EXPECT_TRUE(detail->done);
    EXPECT_FALSE(orders->done);
    ASSERT_FALSE(route.isNull()) << "kept until its view lets go";
    EXPECT_FALSE(route->isActive());
    // Plays the part of the view's host letting go of the popped route. Until this call the route
    // object must exist, though it is no longer active.
    nav().release(route);
    // Delivers pending deleteLater() calls now, by their event type, so the null checks below see
    // their effect.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(route.isNull());
    EXPECT_TRUE(args.isNull()) << "arguments without a parent go with their route";

    nav().pop();
    ManualClock::settle();
    EXPECT_TRUE(orders->done);
    // The last route stays.
    nav().pop();
    // The third pop finds one route on the stack and must leave it there, so the stack can't
    // become empty this way.
    EXPECT_EQ(nav().ids(), (Ids{Route::Dashboard}));
}

// Each case builds `before` with one replaceAll() and a watched push for each further route, then
// makes one change. For {Login, Register} with replaceCurrent(Dashboard), Register's waiter
// resumes and Login stays below Dashboard.
TEST_F(NavigatorTest, ReplaceAllAndReplaceCurrent) {
    struct Case {
        const char* name;
        Ids before;
        // Picks the call under test: replaceAll() when true, replaceCurrent() when false.
        bool all;
        Route::Id with;
        Ids after;
    } cases[] = {
        {"login success replaces the login route", {Route::Login}, false, Route::Dashboard, {Route::Dashboard}},
        {"replace current keeps the routes below",
         {Route::Login, Route::Register},
         false,
         Route::Dashboard,
         {Route::Login, Route::Dashboard}},
        {"sign-out replaces every route",
         {Route::Dashboard, Route::Tickets, Route::TicketDetail},
         true,
         Route::Login,
         {Route::Login}},
    };
    for (const auto& c : cases) {
        nav().replaceAll(c.before.first());
        std::vector<std::shared_ptr<Watch>> pushed;
        // Starts at 1 because the first route was set by replaceAll() and has no waiter. The route
        // at before[i] therefore has its Watch at pushed[i - 1].
        for (qsizetype i = 1; i < c.before.size(); ++i) {
            pushed.push_back(std::make_shared<Watch>());
            watchPush(c.before[i], nullptr, pushed.back());
        }
        if (c.all) nav().replaceAll(c.with);
        else nav().replaceCurrent(c.with);
        ManualClock::settle();
        EXPECT_EQ(nav().ids(), c.after) << c.name;
        // Every pushed route that left the stack has its waiter resumed.
        for (qsizetype i = 1; i < c.before.size(); ++i) {
            // Routes are told apart by id alone, so a case must not list an id twice or put a
            // pushed id back through `with`. At sign-out, Tickets and TicketDetail are both
            // missing from {Login}, so both waiters must be done.
            const bool gone = !c.after.contains(c.before[i]);
            EXPECT_EQ(pushed[static_cast<size_t>(i - 1)]->done, gone) << c.name << " route " << i;
        }
    }
}

// Only a close with a bool gives presentFor<bool>() a value. A dismissal and a close with a string
// both come back empty, so a caller can't take them for false.
TEST_F(NavigatorTest, SheetResults) {
    struct Case {
        const char* name;
        std::function<void(Sheet*)> act;
        std::optional<bool> expected;
    } cases[] = {
        {"closed with true", [](Sheet* s) { s->close(true); }, true},
        {"closed with false", [](Sheet* s) { s->close(false); }, false},
        {"dismissed by a tap outside", [](Sheet* s) { s->dismiss(); }, std::nullopt},
        {"closed with a value of another type", [](Sheet* s) { s->close(QStringLiteral("yes")); }, std::nullopt},
    };
    for (const auto& c : cases) {
        // Seeded with true so that the false and the empty results can't pass on a default. For
        // the case that expects true, the `done` check shows that the waiter ran.
        auto out = std::make_shared<std::optional<bool>>(true);
        auto w = std::make_shared<Watch>();
        watchBool(Sheet::OfflineConfirm, out, w);
        // The sheet is already there: watchBool() ran up to its await during the call above.
        Sheet* sheet = sheets().topSheet();
        ASSERT_NE(sheet, nullptr) << c.name;
        EXPECT_EQ(sheet->kind(), Sheet::OfflineConfirm);
        c.act(sheet);
        // The sheet counts as closed at once, while its waiter resumes only in the settle() that
        // follows.
        EXPECT_FALSE(sheet->isOpen()) << c.name;
        ManualClock::settle();
        EXPECT_TRUE(w->done) << c.name;
        EXPECT_EQ(*out, c.expected) << c.name;
        EXPECT_EQ(sheets().topSheet(), nullptr) << c.name;
    }
}

// The sheets are opened while ChainProxy is on top, so popping that page must dismiss both and
// resume both waiters.
TEST_F(NavigatorTest, ASheetGoesWithThePageItWasOpenedOver) {
    ManualClock clock;
    nav().replaceAll(Route::Dashboard);
    auto page = std::make_shared<Watch>();
    watchPush(Route::ChainProxy, nullptr, page);
    auto editor = std::make_shared<Watch>();
    auto picker = std::make_shared<Watch>();
    watchSheet(Sheet::ChainProxyEditor, editor);
    watchSheet(Sheet::DetourPicker, picker);
    EXPECT_EQ(sheets().openSheets().size(), 2) << "a sheet may open over another";
    // rowCount() counts the sheets in the model, including those still closing; openSheets()
    // leaves the closing ones out. Both give 2 here and differ after the pop.
    EXPECT_EQ(sheets().rowCount(), 2);

    nav().pop();
    // Advancing by zero lets the waiters run without using up any of kExitMs, so the rows must
    // still be there below.
    clock.advance(std::chrono::milliseconds(0));
    EXPECT_TRUE(editor->done);
    EXPECT_TRUE(picker->done);
    EXPECT_FALSE(editor->result.isValid()) << "dismissed, not closed with a value";
    EXPECT_TRUE(sheets().openSheets().isEmpty());
    // Closed sheets stay in the model for their closing animation, then go.
    EXPECT_EQ(sheets().rowCount(), 2);
    clock.advance(std::chrono::milliseconds(SheetPresenter::kExitMs));
    ManualClock::settle();
    EXPECT_EQ(sheets().rowCount(), 0);
}

// A view's deletion is deferred and may run late; until it has run, its bindings still read
// the route or the sheet it shows, so neither goes before it, however long that takes.
TEST_F(NavigatorTest, RoutesAndSheetsOutliveTheirViews) {
    // Needed so that kExitMs passes by advance() and not in real time.
    ManualClock clock;
    nav().replaceAll(Route::Dashboard);
    nav().pushRoute(Route::Orders);
    QPointer<Route> route = nav().top();
    auto* routeView = new QObject;
    // From here the route must live at least as long as routeView, even after release(). The sheet
    // is tied to its own view in the same way.
    nav().tieView(route, routeView);
    watchSheet(Sheet::NewTicket, std::make_shared<Watch>());
    QPointer<Sheet> sheet = sheets().topSheet();
    auto* sheetView = new QObject;
    sheets().tieView(sheet, sheetView);

    nav().pop();
    clock.advance(std::chrono::milliseconds(SheetPresenter::kExitMs));
    ManualClock::settle();
    EXPECT_EQ(sheets().rowCount(), 0);
    // Their hosts have gone and released them; their views live on.
    nav().release(route);
    sheets().forget(sheet);
    // Any deletion already asked for would happen here. Both views still exist, so neither object
    // may go yet.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(route.isNull());
    EXPECT_FALSE(sheet.isNull());

    // Nothing more is called on the navigator or the presenter: the end of the views alone must
    // set off the two deletions.
    delete routeView;
    delete sheetView;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(route.isNull()) << "the route goes with its view";
    EXPECT_TRUE(sheet.isNull()) << "the sheet goes with its content";
}

// The counterpart of the arguments without a parent in the push test: here a parent owns them, and
// the route that showed them must not delete them.
TEST_F(NavigatorTest, ArgumentsOwnedElsewhereStayAlive) {
    QObject startup;
    QPointer<LoadingArgs> status = new LoadingArgs(&startup);
    nav().replaceAll(Route::Loading, status);
    nav().replaceAll(Route::Login);
    ManualClock::settle();
    // Still there: the start-up owns it and shows it again on a retry.
    ASSERT_FALSE(status.isNull());
    // The parent is unchanged, so showing the arguments did not move their ownership to the route.
    EXPECT_EQ(status->parent(), &startup);
}

}  // namespace
