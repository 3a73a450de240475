// The plan list: loading, a failed refresh that keeps the plans, a reply of the wrong kind, a
// reply arriving after the page has gone, the recurring/traffic-pack filter and the buy
// button.
#include "screens/dash/purchase/purchase_page.h"
#include "screens/dash/commerce_fixture.h"
#include "screens/dash/purchase/buy_sheet.h"
#include "services/i18n.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using testbed::PanelFault;
using testbed::PanelFlavour;
using testbed::PanelReply;
using json = nlohmann::ordered_json;

// Runs each case against a V2Board and an XBoard panel through the gtest parameter. A case signs
// in to a simulated panel, builds the page state with openPage(), then changes the panel's plans
// or sets a fault and loads again through refresh(). The checks read the page (loading, error,
// plans, filter) and its card list, which shows a filtered view of the plans. Call openPage()
// before refresh(): the first load is followed by the loading flag, later loads by the changed
// signal.
class PurchasePageTest : public CommerceFixture, public ::testing::WithParamInterface<PanelFlavour> {
protected:
    // The page's first load, finished.
    std::unique_ptr<PurchasePageState> openPage() {
        // The constructor starts the first load itself, so loading() is already true here, before
        // the event loop has run.
        auto page = std::make_unique<PurchasePageState>();
        EXPECT_TRUE(page->loading());
        EXPECT_TRUE(spinUntil([&] { return !page->loading(); }));
        return page;
    }
    static QStringList cardNames(const PurchasePageState& page) {
        QStringList out;
        for (const PlanData& p : page.cards()->plans()) out << p.name;
        return out;
    }
    // Waits for a refresh started while plans are shown (no spinner then).
    static void refresh(PurchasePageState& page) {
        int changes = 0;
        // Connected before fetchPlans() so that a signal sent during the call is counted too.
        const auto c = QObject::connect(&page, &PurchasePageState::changed, [&] { ++changes; });
        page.fetchPlans();
        EXPECT_TRUE(spinUntil([&] { return changes > 0; }));
        // The lambda holds a reference to the local counter and the page outlives this call, so
        // the connection has to end here.
        QObject::disconnect(c);
    }
};

TEST_P(PurchasePageTest, LoadsThePlansAndSplitsThemByKind) {
    testbed::PanelSimulator& panel = signedInPanel(GetParam());
    auto page = openPage();
    EXPECT_FALSE(page->hasError());
    ASSERT_EQ(page->plans().size(), 2u);
    EXPECT_TRUE(page->hasBothTypes());
    // Filter 0, the starting value, lists the recurring plan; filter 1 lists the traffic pack.
    EXPECT_EQ(cardNames(*page), QStringList{QStringLiteral("Standard")});
    page->setFilter(1);
    EXPECT_EQ(cardNames(*page), QStringList{QStringLiteral("Traffic pack")});

    // The filter survives a refresh, also one where the panel stops selling both kinds.
    panel.state().plans[1].show = false;
    // With a single kind left the filter is kept but not applied: filter() still says 1 while the
    // cards show Standard. Once the pack is sold again, the stored 1 takes effect without another
    // setFilter().
    refresh(*page);
    EXPECT_FALSE(page->hasBothTypes());
    EXPECT_EQ(cardNames(*page), QStringList{QStringLiteral("Standard")});
    EXPECT_EQ(page->filter(), 1);
    panel.state().plans[1].show = true;
    refresh(*page);
    EXPECT_EQ(cardNames(*page), QStringList{QStringLiteral("Traffic pack")});

    // The card's button: the cheapest period of the plan (19.90 a month) with "from", at what
    // its order costs (XBoard's order casts its float price down to 1989 fen).
    page->setFilter(0);
    const QString price = GetParam() == PanelFlavour::XBoard ? QStringLiteral("¥19.89") : QStringLiteral("¥19.90");
    EXPECT_EQ(page->cards()->data(page->cards()->index(0), PlanCardList::ButtonTextRole).toString(),
              i18n::tr(QStringLiteral("purchase.from_price"), {price}));
    EXPECT_EQ(page->cards()->data(page->cards()->index(0), PlanCardList::QuotaTextRole).toString(),
              QStringLiteral("100 GB"));
}

TEST_P(PurchasePageTest, AFailedRefreshKeepsThePlansBehindTheErrorView) {
    testbed::PanelSimulator& panel = signedInPanel(GetParam());
    auto page = openPage();
    ASSERT_EQ(page->plans().size(), 2u);

    // The status is a failure and the body carries the panel's own message, which is what error()
    // has to show in place of a general text.
    panel.setFault(QStringLiteral("user/plan/fetch"), PanelFault::withStatus(500, QStringLiteral("面板维护中")));
    refresh(*page);
    EXPECT_FALSE(page->loading()) << "a refresh over shown plans has no spinner";
    EXPECT_TRUE(page->hasError());
    EXPECT_EQ(page->error(), QStringLiteral("面板维护中"));
    EXPECT_EQ(page->plans().size(), 2u);
    EXPECT_EQ(page->refresher()->phase(), PullRefresh::Idle) << "not started by a pull";

    panel.clearFaults();
    // One plan fewer on the panel tells a fresh list (1) from the kept old one (2).
    panel.state().plans.pop_back();
    refresh(*page);
    EXPECT_FALSE(page->hasError());
    EXPECT_EQ(page->plans().size(), 1u);

    // A pull runs the same load and hears how it ended.
    const size_t loads = panel.requestsTo(QStringLiteral("user/plan/fetch")).size();
    PullRefresh* pull = page->refresher();
    // A drag of exactly the threshold is already enough for the release to start a load.
    pull->drag(PullRefresh::kThreshold);
    pull->release();
    EXPECT_FALSE(page->loading()) << "the plans stay on screen";
    ASSERT_TRUE(spinUntil([&] { return pull->phase() == PullRefresh::Done; }));
    // Counted against the requests before the pull, so a pull that loaded twice would show up.
    EXPECT_EQ(panel.requestsTo(QStringLiteral("user/plan/fetch")).size(), loads + 1);
}

TEST_P(PurchasePageTest, RepliesOfTheWrongKind) {
    testbed::PanelSimulator& panel = signedInPanel(GetParam());
    // These replies come with status 200 and no message, so a failed case falls back to the
    // client's own text.
    const QString fallback = i18n::tr(QStringLiteral("purchase.fetch_failed"));
    const struct {
        const char* name;
        json body;
        bool failed;
        size_t plans;
    } cases[] = {
        {"data is a map", json{{"data", {{"id", 1}}}}, true, 0},
        {"data is a text", json{{"data", "plans"}}, true, 0},
        {"no data", json::object(), false, 0},
        {"null data", json{{"data", nullptr}}, false, 0},
        {"entries that are not maps are skipped",
         json{{"data", json::array({1, "x", nullptr, json{{"id", 3}, {"name", "Lite"}, {"month_price", 800}}})}}, false,
         1},
    };
    for (const auto& c : cases) {
        panel.setFault(QStringLiteral("user/plan/fetch"), PanelFault::withReply(PanelReply::php(200, c.body)));
        // A new page for each case: plans kept from an earlier case would hide an empty result.
        auto page = openPage();
        EXPECT_EQ(page->hasError(), c.failed) << c.name;
        if (c.failed) {
            EXPECT_EQ(page->error(), fallback) << c.name;
        }
        EXPECT_EQ(page->plans().size(), c.plans) << c.name;
        // empty() looks at the plans alone, so it is true for the failed cases as well.
        EXPECT_EQ(page->empty(), c.plans == 0) << c.name;
        EXPECT_FALSE(page->hasBothTypes()) << c.name;
    }
}

TEST_P(PurchasePageTest, AReplyAfterThePageIsGoneChangesNothing) {
    testbed::PanelSimulator& panel = signedInPanel(GetParam());
    // The reply is held back for 300 ms, long enough for the page to be deleted first. The 500 ms
    // spin below then outlasts it.
    panel.setFault(QStringLiteral("user/plan/fetch"), PanelFault::delay(300));
    QPointer<PurchasePageState> gone = new PurchasePageState();
    delete gone.data();
    // Deleting the page does not take back its request; the panel still receives it, so a late
    // reply really is on its way.
    ASSERT_TRUE(spinUntil([&] { return panel.requestsTo(QStringLiteral("user/plan/fetch")).size() == 1; }));
    spin(500);
    EXPECT_TRUE(toasts().empty());
    EXPECT_TRUE(logLines(QStringLiteral("[PurchasePage]")).isEmpty());
}

TEST_P(PurchasePageTest, TheBuyButtonOpensTheSheetWithTheCardsPeriod) {
    testbed::PanelSimulator& panel = signedInPanel(GetParam());
    auto page = openPage();
    page->buy(0);
    Sheet* sheet = SheetPresenter::instance().topSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->kind(), Sheet::Buy);
    auto* buy = qobject_cast<BuySheetState*>(sheet->state());
    ASSERT_NE(buy, nullptr);
    EXPECT_EQ(buy->periodKey(), QStringLiteral("month_price"));
    // The same amounts as on the card's button: the sheet must not quote 1990 fen where the card
    // said ¥19.89.
    EXPECT_EQ(buy->periodFen(), GetParam() == PanelFlavour::XBoard ? 1989 : 1990);
    EXPECT_EQ(buy->plan().id, 1);
    // Without this the open sheet would still be on top when the free card is tried, and the null
    // check could not hold.
    sheet->dismiss();

    // A free card has no buy action.
    panel.state().plans[0].prices = {};
    // A month price of 0 is the one price left, which makes the card free.
    panel.state().plans[0].price(testbed::PricePeriod::month) = 0;
    refresh(*page);
    page->buy(0);
    EXPECT_EQ(SheetPresenter::instance().topSheet(), nullptr);
    EXPECT_TRUE(page->cards()->data(page->cards()->index(0), PlanCardList::FreeRole).toBool());
}

// The generator puts the flavour into the case names; gtest accepts letters, digits and
// underscores there.
INSTANTIATE_TEST_SUITE_P(Flavours, PurchasePageTest, ::testing::Values(PanelFlavour::V2Board, PanelFlavour::XBoard),
                         [](const auto& testCase) { return testbed::flavourName(testCase.param).toStdString(); });

}  // namespace
