// The home screen's notices: the popup keys kept, the fetch against the panel simulator
// in both flavours, the carousel's 4 s turns and its holds, the popups shown once per notice
// version, the notice sheet, and offline mode.
#include "connection/connection.h"
#include "models/notice.h"
#include "screens/dash/home/home_notice_rules.h"
#include "screens/dash/home/home_page_state.h"
#include "screens/dash/home/home_sheet_args.h"
#include "services/preferences.h"
#include "shell/navigator.h"
#include "shell/sheet_presenter.h"
#include "support/fake_engine.h"
#include "support/manual_clock.h"
#include "support/panel_fixture.h"
#include "support/panel_sign_in.h"
#include "support/standin_core.h"

#include <QDateTime>
#include <QSignalSpy>
#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::ordered_json;
using testbed::PanelFault;
using testbed::PanelFlavour;
using testbed::PanelReply;
using namespace std::chrono_literals;

const QString kSeen = QStringLiteral("popup_notices_seen");

json notice(int id, const char* title, json tags = json(), json show = 1) {
    return json{{"id", id},
                {"title", title},
                {"content", std::string("Body of ") + title},
                {"show", show},
                {"img_url", nullptr},
                {"tags", std::move(tags)},
                {"created_at", 1700000000 + id},
                {"updated_at", 1700000100 + id}};
}

TEST(HomeNoticeRules, TheSeenListKeepsTheNewest30) {
    QStringList seen;
    for (int i = 0; i < 29; ++i) seen << QStringLiteral("%1:1").arg(i);
    const QStringList kept = home_notice_rules::withSeen(seen, {QStringLiteral("new:1"), QStringLiteral("new:2")});
    ASSERT_EQ(kept.size(), 30);
    EXPECT_EQ(kept.first(), QStringLiteral("1:1")) << "the oldest one dropped";
    EXPECT_EQ(kept.mid(28), QStringList({"new:1", "new:2"}));
}

class HomeNoticesTest : public PanelFixture, public ::testing::WithParamInterface<PanelFlavour> {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        Navigator::instance().replaceAll(Route::Dashboard);
    }
    void TearDown() override {
        SheetPresenter::instance().dismissAll();
        Navigator::instance().replaceAll(Route::Loading);
        ManualClock::settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        PanelFixture::TearDown();
    }

    testbed::PanelSimulator& signedInPanel() {
        const PanelFlavour flavour = GetParam();
        auto& panel = startPanel(flavour);
        std::vector<std::pair<QString, QString>> settings;
        if (flavour == PanelFlavour::XBoard)
            settings.emplace_back(QStringLiteral("backend_type"), QStringLiteral("XBoard"));
        EXPECT_TRUE(activateOn(panel, settings));
        test_support::signInDemo();
        return panel;
    }

    // The panel answers with these rows as they stand.
    static void stage(testbed::PanelSimulator& panel, const json& rows) {
        panel.setFault(QStringLiteral("user/notice/fetch"),
                       PanelFault::withReply(PanelReply::php(200, json{{"data", rows}, {"total", rows.size()}})));
    }

    static QStringList sheetTitles() {
        QStringList out;
        for (Sheet* s : SheetPresenter::instance().openSheets())
            if (auto* a = qobject_cast<HomeNoticeSheetArgs*>(s->state())) out << a->title();
        return out;
    }

    ManualClock m_clock{QDateTime::currentDateTime()};
    SingboxService m_core;
    FakeHomeEngine m_engine;
};

// The seeded panel in each flavour's shapes: the two published notices in its order, the
// draft left out.
TEST_P(HomeNoticesTest, FetchShowsThePublishedNotices) {
    signedInPanel();
    Connection homeConnection(m_core);
    HomePageState home(homeConnection);
    test_support::waitFor(home.notices()->fetchNotices());
    EXPECT_EQ(home.notices()->noticeTitles(),
              QStringList({"Spring offer: 20% off yearly plans", "Scheduled maintenance on Sunday 02:00\u201304:00"}));
    EXPECT_TRUE(SheetPresenter::instance().openSheets().isEmpty()) << "no popup among them";
}

// "show" forms kept and dropped, whatever the flavour; titles of another type in their text
// form; a body that is no list, or a failed call, leaves the notices shown as they were.
TEST_P(HomeNoticesTest, VisibleNoticesAndReplyFailures) {
    auto& panel = signedInPanel();
    json rows = json::array({notice(1, "number one", json(), 1), notice(2, "boolean true", json(), true),
                             notice(3, "text one", json(), "1"), notice(4, "number zero", json(), 0),
                             notice(5, "boolean false", json(), false), json("not a map"), json::array({1})});
    json numbered = notice(6, "", json(), 1);
    numbered["title"] = 42;
    rows.push_back(numbered);
    json noShow = notice(7, "no show key");
    noShow.erase("show");
    rows.push_back(noShow);
    stage(panel, rows);
    Connection homeConnection(m_core);
    HomePageState home(homeConnection);
    home.notices()->setNoticeIndex(1);
    test_support::waitFor(home.notices()->fetchNotices());
    EXPECT_EQ(home.notices()->noticeTitles(), QStringList({"number one", "boolean true", "42"}));
    EXPECT_EQ(home.notices()->noticeIndex(), 1) << "the page is left as it was";

    const QStringList before = home.notices()->noticeTitles();
    const struct {
        const char* name;
        PanelFault fault;
    } failures[] = {
        {"data not a list", PanelFault::withReply(PanelReply::php(200, json{{"data", json::object()}, {"total", 0}}))},
        {"no data", PanelFault::withReply(PanelReply::php(200, json::array()))},
        {"panel error", PanelFault::withStatus(500, QStringLiteral("boom"))},
        {"connection reset", PanelFault::refuse()},
        {"not JSON", PanelFault::nonJson()},
    };
    for (const auto& f : failures) {
        panel.setFault(QStringLiteral("user/notice/fetch"), f.fault);
        test_support::waitFor(home.notices()->fetchNotices());
        EXPECT_EQ(home.notices()->noticeTitles(), before) << f.name;
    }
    EXPECT_GE(logLines(QStringLiteral("[Home] fetch notices failed:")).size(), 2);

    // An empty list is a list: the carousel goes.
    stage(panel, json::array());
    test_support::waitFor(home.notices()->fetchNotices());
    EXPECT_EQ(home.notices()->noticeCount(), 0);
}

// One notice: no timer. Two: a turn every 4 s that wraps to the first page, skipped while
// held, the timer running on; a new fetch replaces the timer.
TEST_P(HomeNoticesTest, CarouselTurnsEveryFourSeconds) {
    auto& panel = signedInPanel();
    stage(panel, json::array({notice(1, "only")}));
    Connection homeConnection(m_core);
    HomePageState home(homeConnection);
    QSignalSpy turns(home.notices(), &HomeNotices::noticePageRequested);
    test_support::waitFor(home.notices()->fetchNotices());
    m_clock.advance(9s);
    EXPECT_EQ(turns.count(), 0);

    stage(panel, json::array({notice(1, "first"), notice(2, "second")}));
    test_support::waitFor(home.notices()->fetchNotices());
    const auto turnTo = [&](int index) {
        turns.clear();
        m_clock.advance(4s);
        return turns.count() == 1 && turns.at(0).at(0).toInt() == index && turns.at(0).at(1).toInt() == 400;
    };
    m_clock.advance(3s);
    EXPECT_EQ(turns.count(), 0) << "the new timer started with the fetch";
    m_clock.advance(1s);
    ASSERT_EQ(turns.count(), 1);
    EXPECT_EQ(turns.at(0).at(0).toInt(), 1);
    home.notices()->setNoticeIndex(1);  // the view settled on it
    EXPECT_TRUE(turnTo(0)) << "wraps from the last page";
    home.notices()->setNoticeIndex(0);

    // The dashboard's tab change: immediate both ways.
    home.notices()->pauseCarousel();
    turns.clear();
    m_clock.advance(4s);
    EXPECT_EQ(turns.count(), 0);
    home.notices()->resumeCarousel();
    EXPECT_TRUE(turnTo(1));

    // A pointer on the cards: held at once, let go 3 s after each release, whatever came in
    // between.
    home.notices()->setNoticeIndex(1);
    home.notices()->carouselHeld();
    EXPECT_TRUE(home.notices()->carouselPaused());
    home.notices()->carouselReleased();
    m_clock.advance(1s);
    home.notices()->carouselHeld();  // pressed again before the 3 s are over
    m_clock.advance(1900ms);
    EXPECT_TRUE(home.notices()->carouselPaused());
    m_clock.advance(100ms);
    EXPECT_FALSE(home.notices()->carouselPaused()) << "the first release lets go";
    home.notices()->carouselHeld();
    turns.clear();
    m_clock.advance(8s);
    EXPECT_EQ(turns.count(), 0) << "held while the mouse rests on it";
    home.notices()->carouselReleased();
    m_clock.advance(3s);
    EXPECT_FALSE(home.notices()->carouselPaused());
    turns.clear();
    m_clock.advance(4s);
    EXPECT_EQ(turns.count(), 1) << "the next tick turns again";
}

// Popups ("弹窗" among the tags) show one after another, once per key; their keys are stored
// before the first one shows, the newest 30 kept.
TEST_P(HomeNoticesTest, PopupsShowOnceInSequence) {
    auto& panel = signedInPanel();
    QStringList stored;
    for (int i = 0; i < 29; ++i) stored << QStringLiteral("old-%1:1").arg(i);
    Preferences::instance().setStringList(kSeen, stored);
    json seenPopup = notice(3, "seen before", json::array({"弹窗"}));
    stored[5] = NoticeRecord::fromJson(seenPopup).popupKey;
    Preferences::instance().setStringList(kSeen, stored);
    stage(panel, json::array({notice(1, "first popup", json::array({"弹窗"})), notice(2, "plain"),
                              notice(4, "second popup", "[\" 弹窗 \"]"), seenPopup,
                              notice(5, "not a JSON list", "弹窗,公告")}));
    Connection homeConnection(m_core);
    HomePageState home(homeConnection);
    test_support::waitFor(home.notices()->fetchNotices());
    EXPECT_EQ(home.notices()->noticeCount(), 5);
    EXPECT_TRUE(home.notices()->showingPopups());
    EXPECT_EQ(sheetTitles(), QStringList({"first popup"}));
    const QStringList written = Preferences::instance().getStringList(kSeen).value_or(QStringList());
    ASSERT_EQ(written.size(), 30);
    EXPECT_EQ(written.first(), QStringLiteral("old-1:1"));
    EXPECT_EQ(written.mid(28), QStringList({"1:1700000101", "4:1700000104"}));

    // A second fetch while the sequence runs starts no second one.
    test_support::waitFor(home.notices()->fetchNotices());
    EXPECT_EQ(SheetPresenter::instance().openSheets().size(), 1);

    SheetPresenter::instance().topSheet()->dismiss();
    ManualClock::settle();
    EXPECT_EQ(sheetTitles(), QStringList({"second popup"}));
    auto* args = qobject_cast<HomeNoticeSheetArgs*>(SheetPresenter::instance().topSheet()->state());
    ASSERT_TRUE(args);
    EXPECT_EQ(args->content(), QStringLiteral("Body of second popup"));
    SheetPresenter::instance().topSheet()->dismiss();
    ManualClock::settle();
    EXPECT_TRUE(SheetPresenter::instance().openSheets().isEmpty());
    EXPECT_FALSE(home.notices()->showingPopups());

    test_support::waitFor(home.notices()->fetchNotices());
    ManualClock::settle();
    EXPECT_TRUE(SheetPresenter::instance().openSheets().isEmpty()) << "not again on the next fetch";

    // A new version of a notice is a new key: it pops up again.
    json updated = notice(1, "first popup, revised", json::array({"弹窗"}));
    updated["updated_at"] = 1800000000;
    stage(panel, json::array({updated}));
    test_support::waitFor(home.notices()->fetchNotices());
    EXPECT_EQ(sheetTitles(), QStringList({"first popup, revised"}));
}

// A tapped card opens its notice with title and body trimmed; offline nothing is fetched and
// the notices of the last fetch stay.
TEST_P(HomeNoticesTest, DetailSheetAndOfflineMode) {
    auto& panel = signedInPanel();
    json padded = notice(1, "  Title with spaces \n");
    padded["content"] = "\n  **Bold** body  \n";
    json empty = notice(2, "");
    empty.erase("content");
    stage(panel, json::array({padded, empty}));
    Connection homeConnection(m_core);
    HomePageState home(homeConnection);
    test_support::waitFor(home.notices()->fetchNotices());
    const struct {
        int index;
        QString title;
        QString content;
    } cases[] = {{0, "Title with spaces", "**Bold** body"}, {1, "", ""}};
    for (const auto& c : cases) {
        home.notices()->noticeTapped(c.index);
        Sheet* sheet = SheetPresenter::instance().topSheet();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->kind(), Sheet::NoticeDetail);
        auto* args = qobject_cast<HomeNoticeSheetArgs*>(sheet->state());
        ASSERT_TRUE(args);
        EXPECT_EQ(args->title(), c.title);
        EXPECT_EQ(args->content(), c.content);
        sheet->dismiss();
        ManualClock::settle();
    }
    home.notices()->noticeTapped(7);
    EXPECT_TRUE(SheetPresenter::instance().openSheets().isEmpty());

    panel.clearRequests();
    request::enterOfflineMode();
    test_support::waitFor(home.notices()->fetchNotices());
    EXPECT_TRUE(panel.requestsTo(QStringLiteral("user/notice/fetch")).empty());
    EXPECT_EQ(home.notices()->noticeCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(Flavours, HomeNoticesTest, ::testing::Values(PanelFlavour::V2Board, PanelFlavour::XBoard),
                         [](const auto& testCase) { return testbed::flavourName(testCase.param).toStdString(); });

}  // namespace
