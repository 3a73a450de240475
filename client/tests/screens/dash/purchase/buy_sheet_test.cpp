// The buy sheet against the panel simulator in both flavours: the sweep of pending orders,
// the order body, coupons, the payment step's fees, the checkout outcomes, reset mode, and a
// purchase from the plan list through payment to the subscription that shows the plan.
#include "screens/dash/purchase/buy_sheet.h"
#include "components/order_payment.h"
#include "models/json_text.h"
#include "models/user_subscribe.h"
#include "panel/orders.h"
#include "platform/app_logger.h"
#include "platform/url_opener.h"
#include "screens/dash/commerce_fixture.h"
#include "screens/dash/purchase/purchase_page.h"
#include "services/i18n.h"
#include "services/order_events.h"
#include "support/recording_opener.h"

#include <QSignalSpy>
#include <QUrlQuery>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using testbed::PanelFault;
using testbed::PanelFlavour;
using testbed::PanelReply;
using testbed::PricePeriod;
using json = nlohmann::ordered_json;

// Runs the buy sheet against a signed-in panel simulator, once for each panel flavour. A test
// opens the sheet through the same entry point as the pages, drives its flows to their end or
// leaves them running, and then checks three sides: the sheet's state, the requests the panel
// recorded and the orders it holds. Submitting moves the sheet from step 0 to the payment step 1,
// so payment tests submit first. Panel, toasts, log and opened addresses outlive a table row, so
// loops clear them or compare counts from before. The fee tests use the payment step without a
// panel.
class BuySheetTest : public CommerceFixture, public ::testing::WithParamInterface<PanelFlavour> {
public:
    // The panel can be had only after the base fixture is set up. m_panel borrows it from there;
    // nothing in this class deletes it.
    void SetUp() override {
        CommerceFixture::SetUp();
        m_panel = &signedInPanel(GetParam());
    }

    testbed::PanelSimulator& panel() { return *m_panel; }

    // Opens the sheet the way the plan list and the home screen do.
    BuySheetState* open(const QString& periodKey = QStringLiteral("month_price"),
                        std::optional<qint64> price = std::nullopt, bool reset = false, int planIndex = 0) {
        // planIndex counts the panel's plans from 0, and the plan is read anew at each call, so a
        // test may change prices before opening.
        const PlanData plan = planOf(panel(), planIndex);
        // An explicit price wins, then the plan's own price for the period, then 0. A test that
        // removed the plan's price has to pass one, or the sheet opens at 0.
        const qint64 fen = price.value_or(plan_card::priceOf(plan, periodKey).value_or(0));
        purchase_page::showBuySheet(&m_screen, plan, int(fen), periodKey, reset);
        // The sheet just shown is taken to be the topmost one. If there is none, or its state is
        // of another type, the caller gets null and stops at its own assertion.
        Sheet* sheet = SheetPresenter::instance().topSheet();
        EXPECT_NE(sheet, nullptr);
        return sheet ? qobject_cast<BuySheetState*>(sheet->state()) : nullptr;
    }

    // Finds the sheet by comparing state pointers among those the presenter lists, and gives null
    // if none matches. A test that looks at a sheet after it may have closed therefore asks for it
    // beforehand.
    Sheet* sheetOf(BuySheetState* state) {
        for (Sheet* s : SheetPresenter::instance().sheets())
            if (s->state() == state) return s;
        return nullptr;
    }

    // Types the code and runs the check to its end, so the result can be read on return. Tests
    // about overlapping checks call validateCoupon() instead, which does not wait.
    void checkCoupon(BuySheetState* s, const QString& code) {
        s->setCouponText(code);
        test_support::waitFor(s->validateCouponFlow());
    }

    // A pending order of the demo account, as another device might have left it.
    QString pendingOrder(qint64 createdAt) {
        testbed::PanelOrder o;
        // One more than the number of orders, which stays unique as long as a test appends to the
        // list or clears it whole.
        o.id = int(panel().state().orders.size()) + 1;
        o.userId = panel().demoUser().id;
        o.planId = 1;
        o.period = QStringLiteral("month_price");
        // 14 fixed digits and the id padded to 11 make 25 characters, the length CheckoutOutcomes
        // expects of a real trade number. Order 1 ends in 00000000001.
        o.tradeNo = QStringLiteral("20260105120105%1").arg(o.id, 11, 10, QLatin1Char('0'));
        o.totalAmount = 1990;
        o.createdAt = createdAt;
        // Appended last, so a caller can adjust the order it just made through orders.back().
        panel().state().orders.push_back(o);
        return o.tradeNo;
    }

    // The order requests in the order they arrived, each cut to the last part of its path, with
    // the trade number behind it when one was sent: "fetch", "cancel 2026...", "save". Requests
    // outside the order routes, such as coupon checks, are left out.
    QStringList orderPaths() {
        QStringList out;
        for (const auto& r : panel().requests()) {
            if (!r.path.contains(QLatin1String("/user/order/"))) continue;
            QString item = r.path.section(QLatin1Char('/'), -1);
            if (const auto no = r.input(QStringLiteral("trade_no"))) item += QLatin1Char(' ') + *no;
            out << item;
        }
        return out;
    }

    // Null until SetUp has run.
    testbed::PanelSimulator* m_panel = nullptr;
};

TEST_P(BuySheetTest, TheSweepCancelsPendingOrdersUntilOneCancelFails) {
    const struct {
        const char* name;
        bool firstCancelFails;
    } cases[] = {{"both cancelled", false}, {"the first cancel fails", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases use the same panel, so the orders and recorded requests of the first must go
        // before the second is compared.
        panel().state().orders.clear();
        panel().clearRequests();
        // Created 100 s before the next one. The difference fixes which of the two the sweep meets
        // first.
        const QString older = pendingOrder(1700000000);
        const QString newer = pendingOrder(1700000100);
        // Neither a finished order nor another account's pending one is touched.
        pendingOrder(1700000200);
        // Settled, unlike the order pendingOrder() makes; its trade number must not turn up among
        // the cancels.
        panel().state().orders.back().status = 3;
        pendingOrder(1700000300);
        panel().state().orders.back().userId = 99;
        // The fault strikes one time only. A second cancel would succeed if it were tried, so its
        // absence from the paths shows that the sweep stopped and did not merely fail twice.
        if (c.firstCancelFails)
            panel().setFault(QStringLiteral("user/order/cancel"),
                             PanelFault::withStatus(500, QStringLiteral("取消失败")).times(1));

        BuySheetState* s = open();
        ASSERT_NE(s, nullptr);
        test_support::waitFor(s->submitOrderFlow());

        if (c.firstCancelFails) {
            // The list is newest first: the newer order's cancel fails, the older one is not
            // tried, and the order is still asked for (the panel refuses it while one is pending).
            EXPECT_EQ(orderPaths(), (QStringList{QStringLiteral("fetch"), QStringLiteral("cancel ") + newer,
                                                 QStringLiteral("save")}));
            EXPECT_EQ(s->step(), 0);
            ASSERT_FALSE(toasts().empty());
            EXPECT_EQ(toasts().back().message, QStringLiteral("您有未付款或开通中的订单，请稍后再试或将其取消"));
            EXPECT_EQ(toasts().back().kind, toastTypeName(ToastType::error));
            EXPECT_FALSE(s->submitting());
        } else {
            const QStringList paths = orderPaths();
            // Guards the index into paths below: two cancels, the list, the save and the detail
            // make five requests before the payment methods.
            ASSERT_GE(paths.size(), 5);
            EXPECT_EQ(paths.mid(0, 4), (QStringList{QStringLiteral("fetch"), QStringLiteral("cancel ") + newer,
                                                    QStringLiteral("cancel ") + older, QStringLiteral("save")}));
            // Only the start is compared, as the trade number is made by the panel.
            EXPECT_TRUE(paths[4].startsWith(QLatin1String("detail ")));
            EXPECT_EQ(paths.last(), QStringLiteral("getPaymentMethod"));
            EXPECT_EQ(s->step(), 1);
            // Status 2 is a cancelled order, so the panel really carried the cancel out.
            EXPECT_EQ(panel().state().order(older)->status, 2);
        }
        // A fault or an open sheet left behind would reach into the next case.
        panel().clearFaults();
        SheetPresenter::instance().dismissAll();
    }
}

TEST_P(BuySheetTest, TheOrderBodyFollowsThePeriodAndTheAppliedCoupon) {
    const struct {
        const char* name;
        // The lambdas capture nothing and get the test as an argument, through which they reach
        // checkCoupon().
        std::function<void(BuySheetTest&, BuySheetState*)> prepare;
        // The comparison below is between dumped texts and ordered_json keeps insertion order, so
        // the keys must stand here in the order the client writes them.
        json body;
    } cases[] = {
        {"no coupon", [](BuySheetTest&, BuySheetState*) {}, json{{"plan_id", 1}, {"period", "month_price"}}},
        {"a chosen period and an applied coupon",
         [](BuySheetTest& t, BuySheetState* s) {
             s->selectPeriod(QStringLiteral("year_price"));
             // The spaces are part of the case: the code is sent trimmed, as SAVE10.
             t.checkCoupon(s, QStringLiteral("  SAVE10 "));
         },
         json{{"plan_id", 1}, {"period", "year_price"}, {"coupon_code", "SAVE10"}}},
        {"a refused coupon is not sent",
         [](BuySheetTest& t, BuySheetState* s) { t.checkCoupon(s, QStringLiteral("NOPE")); },
         json{{"plan_id", 1}, {"period", "month_price"}}},
        {"a code edited after the check is not sent",
         [](BuySheetTest& t, BuySheetState* s) {
             t.checkCoupon(s, QStringLiteral("SAVE10"));
             // No second check follows, so neither the old code nor the new one may go into the
             // order.
             s->setCouponText(QStringLiteral("SAVE1"));
         },
         json{{"plan_id", 1}, {"period", "month_price"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        panel().state().orders.clear();
        // Keeps the count of saves below at one per case.
        panel().clearRequests();
        BuySheetState* s = open();
        ASSERT_NE(s, nullptr);
        c.prepare(*this, s);
        test_support::waitFor(s->submitOrderFlow());
        const auto saves = panel().requestsTo(QStringLiteral("user/order/save"));
        ASSERT_EQ(saves.size(), 1u);
        // Compares the whole body, so an extra key, such as an empty coupon_code, fails as well.
        EXPECT_EQ(json_text::dump(saves[0].json()), json_text::dump(c.body));
        EXPECT_EQ(s->step(), 1);
        SheetPresenter::instance().dismissAll();
    }
}

TEST_P(BuySheetTest, Coupons) {
    testbed::PanelState& state = panel().state();
    // Copied from a seeded coupon, so the fields not set here keep values the panel accepts.
    testbed::PanelCoupon big = state.coupons.front();
    big.id = 10;
    big.code = QStringLiteral("BIG");
    // Type 1 takes a fixed number of fen off. 5000 is above the quarter price of 3000 set below,
    // which makes the cap visible: 3000 off and 0 left.
    big.type = 1;
    big.value = 5000;
    state.coupons.push_back(big);
    testbed::PanelCoupon fifteen = big;
    fifteen.id = 11;
    fifteen.code = QStringLiteral("FIFTEEN");
    // Type 2 is a percentage, so 15 here means 15 % and not 15 fen.
    fifteen.type = 2;
    fifteen.value = 15;
    state.coupons.push_back(fifteen);
    state.plans[0].price(PricePeriod::quarter) = 3000;
    // An odd price makes the rounding show: 15 % of 999 is 149.85, rounded to 150, and the 849.15
    // left becomes 849.
    state.plans[0].price(PricePeriod::twoYear) = 999;

    // 19.90 yuan a month is an order of 1990 fen on V2Board and of 1989 on XBoard, which casts
    // yuan × 100 computed in floating point; each family then rounds the discount and what is
    // left on their own. What the sheet shows is what the order costs, to the fen.
    const bool xboard = testbed::isXBoard(GetParam());
    const QString notApplicable = i18n::tr(QStringLiteral("purchase.coupon_not_applicable"));
    const struct {
        const char* name;
        const char* period;
        const char* code;
        bool applied;
        // The two need not add up to the price. 15 % of 1990 is 298.5, rounded to 299, and the
        // 1691.5 left is rounded to 1692, together 1991. On XBoard 15 % of 1989 is 298.35, which
        // gives 298 and 1691.
        qint64 discount, total;              // V2Board
        qint64 xboardDiscount, xboardTotal;  // XBoard
        QString error;
    } cases[] = {
        {"a fixed amount is capped at the price", "quarter_price", "BIG", true, 3000, 0, 3000, 0, {}},
        {"15 % of 999 fen is 149.85 off", "two_year_price", "FIFTEEN", true, 150, 849, 150, 849, {}},
        {"10 % of 19.90", "month_price", "SAVE10", true, 199, 1791, 199, 1790, {}},
        {"15 % of 19.90", "month_price", "FIFTEEN", true, 299, 1692, 298, 1691, {}},
        {"limited to another period", "month_price", "YEARLY15", false, 0, 1990, 0, 1989, notApplicable},
        {"limited to this period", "year_price", "YEARLY15", true, 2985, 16915, 2985, 16915, {}},
        {"the panel refuses", "month_price", "UNKNOWN", false, 0, 1990, 0, 1989, QStringLiteral("优惠券无效")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 discount = xboard ? c.xboardDiscount : c.discount;
        const qint64 total = xboard ? c.xboardTotal : c.total;
        // Leaves the order made below as the only one, which the size check relies on.
        panel().state().orders.clear();
        BuySheetState* s = open(QString::fromLatin1(c.period));
        ASSERT_NE(s, nullptr);
        // For a refused code this still returns normally; the refusal shows in couponError() and
        // the price stays whole.
        checkCoupon(s, QString::fromLatin1(c.code));
        EXPECT_EQ(s->couponApplied(), c.applied);
        EXPECT_FALSE(s->couponValidating());
        EXPECT_EQ(s->discountFen(), discount);
        EXPECT_EQ(s->finalFen(), total);
        EXPECT_EQ(s->totalText(), plan_card::formatPriceCny(total));
        EXPECT_EQ(s->couponError(), c.error);
        // Requests are not cleared between the cases, so the latest one is the one that belongs to
        // this case.
        const auto checks = panel().requestsTo(QStringLiteral("user/coupon/check"));
        ASSERT_FALSE(checks.empty());
        // The period is not part of the request, so a coupon limited to other periods has to be
        // turned down by the sheet from what the panel answers.
        EXPECT_EQ(json_text::dump(checks.back().json()), json_text::dump(json({{"code", c.code}, {"plan_id", 1}})));

        // The order the panel makes of it costs what the sheet said.
        test_support::waitFor(s->submitOrderFlow());
        ASSERT_EQ(s->step(), 1) << toasts().size();
        ASSERT_EQ(panel().state().orders.size(), 1u);
        const testbed::PanelOrder& order = panel().state().orders.back();
        // An order without a coupon may carry no discount at all, which counts as 0.
        EXPECT_EQ(order.discountAmount.value_or(0), discount);
        EXPECT_EQ(order.totalAmount, total);
        EXPECT_EQ(s->payment()->orderTotal(), total);
        SheetPresenter::instance().dismissAll();
    }
}

TEST_P(BuySheetTest, CouponEditsPeriodChangesAndOverlappingChecks) {
    // Opened on the yearly period because YEARLY15 applies to no shorter one tried here.
    BuySheetState* s = open(QStringLiteral("year_price"));
    ASSERT_NE(s, nullptr);

    // A coupon limited to the yearly period goes when another period is chosen and does not
    // come back with the yearly one.
    checkCoupon(s, QStringLiteral("YEARLY15"));
    ASSERT_TRUE(s->couponApplied());
    s->selectPeriod(QStringLiteral("month_price"));
    EXPECT_FALSE(s->couponApplied());
    EXPECT_EQ(s->couponError(), i18n::tr(QStringLiteral("purchase.coupon_cleared")));
    s->selectPeriod(QStringLiteral("year_price"));
    EXPECT_FALSE(s->couponApplied());
    // The full yearly price of 19900 fen: choosing the period again does not bring the discount
    // back.
    EXPECT_EQ(s->totalText(), QStringLiteral("¥199"));

    // An empty field sends nothing and keeps the earlier message.
    panel().clearRequests();
    // Only white space, which trims to an empty code.
    s->setCouponText(QStringLiteral("   "));
    test_support::waitFor(s->validateCouponFlow());
    EXPECT_TRUE(panel().requestsTo(QStringLiteral("user/coupon/check")).empty());
    EXPECT_EQ(s->couponError(), i18n::tr(QStringLiteral("purchase.coupon_cleared")));

    // Editing an applied code takes the discount away; white space around it does not.
    checkCoupon(s, QStringLiteral("SAVE10"));
    ASSERT_TRUE(s->couponApplied());
    // The applied code is compared after trimming, so this still counts as SAVE10.
    s->setCouponText(QStringLiteral(" SAVE10  "));
    EXPECT_TRUE(s->couponApplied());
    s->setCouponText(QStringLiteral("SAVE1"));
    EXPECT_FALSE(s->couponApplied());
    EXPECT_EQ(s->totalText(), QStringLiteral("¥199"));

    // Two checks running at once: the later one decides, whichever answer comes last.
    panel().clearRequests();
    // One delayed answer, meant for the first of the two checks.
    panel().setFault(QStringLiteral("user/coupon/check"), PanelFault::delay(400).times(1));
    s->setCouponText(QStringLiteral("UNKNOWN"));
    s->validateCoupon();
    // The first request must have reached the panel before the second is sent, or the delay could
    // fall on MINUS5 and the answers would come in the wrong order for this test.
    ASSERT_TRUE(spinUntil([&] { return panel().requestsTo(QStringLiteral("user/coupon/check")).size() == 1; }));
    s->setCouponText(QStringLiteral("MINUS5"));
    test_support::waitFor(s->validateCouponFlow());
    // The second check has ended while the first is still waiting for its answer.
    EXPECT_TRUE(s->couponApplied());
    spin(700);  // the slow answer for the first code has arrived by now
    // Both codes were really asked about, so the late refusal of UNKNOWN did arrive and was
    // ignored.
    EXPECT_EQ(panel().requestsTo(QStringLiteral("user/coupon/check")).size(), 2u);
    EXPECT_TRUE(s->couponApplied());
    // The refusal must not leave its message beside the coupon that is applied.
    EXPECT_EQ(s->couponError(), QString());
    EXPECT_EQ(s->discountFen(), 500);
    EXPECT_FALSE(s->couponValidating());

    // An answer for a code the user has since edited applies nothing.
    panel().setFault(QStringLiteral("user/coupon/check"), PanelFault::delay(300).times(1));
    s->setCouponText(QStringLiteral("SAVE10"));
    s->validateCoupon();
    // Edited straight after the check was started and before the event loop runs again, so the
    // answer has to find a different code in the field.
    s->setCouponText(QStringLiteral("SAVE10X"));
    spin(600);
    EXPECT_FALSE(s->couponApplied());
    // The busy mark has to end even when the answer is thrown away, or the field would stay busy
    // for good.
    EXPECT_FALSE(s->couponValidating());
}

TEST_P(BuySheetTest, ResetModeOffersOnlyTheTrafficReset) {
    // The period keys in the order the sheet offers them.
    auto keys = [](const BuySheetState* s) {
        QStringList out;
        for (const auto& o : s->periods()->offers()) out << o.periodKey;
        return out;
    };
    BuySheetState* reset = open(QStringLiteral("reset_price"), std::nullopt, true);
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(keys(reset), QStringList{QStringLiteral("reset_price")});
    // No price was passed, so the 500 fen come from the plan's reset price.
    EXPECT_EQ(reset->periodFen(), 500);
    test_support::waitFor(reset->submitOrderFlow());
    const auto saves = panel().requestsTo(QStringLiteral("user/order/save"));
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].input(QStringLiteral("period")), QStringLiteral("reset_price"));
    EXPECT_EQ(reset->step(), 1);
    SheetPresenter::instance().dismissAll();

    BuySheetState* normal = open();
    ASSERT_NE(normal, nullptr);
    // The same plan has a reset price, yet the normal mode leaves it out; that is the other half
    // of the split.
    EXPECT_EQ(keys(normal), (QStringList{QStringLiteral("month_price"), QStringLiteral("quarter_price"),
                                         QStringLiteral("half_year_price"), QStringLiteral("year_price")}));
    SheetPresenter::instance().dismissAll();

    // Nothing offered in this mode: no chips, and the opener's period still stands.
    panel().state().plans[0].price(PricePeriod::reset).reset();
    // The price is passed here because the plan no longer has one to look up.
    BuySheetState* none = open(QStringLiteral("reset_price"), 500, true);
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(keys(none).isEmpty());
    // The sheet keeps the period and price it was opened with instead of falling back to an
    // offered one.
    EXPECT_EQ(none->periodKey(), QStringLiteral("reset_price"));
    EXPECT_EQ(none->totalText(), QStringLiteral("¥5"));
}

TEST_P(BuySheetTest, CreationFailuresKeepTheFirstStep) {
    // Shown when an answer cannot be read. A refusal with a message of its own shows that message
    // instead.
    const QString fallback = i18n::tr(QStringLiteral("purchase.order_failed"));
    const struct {
        const char* name;
        // The request that goes wrong. The rows follow the flow from saving the order through its
        // detail to the payment methods; in the later ones the panel has already made the order
        // when the sheet fails.
        const char* path;
        PanelFault fault;
        QString toast;
    } cases[] = {
        {"the panel refuses the order", "user/order/save",
         PanelFault::withStatus(500, QStringLiteral("该订阅周期无法进行购买，请选择其它周期")),
         QStringLiteral("该订阅周期无法进行购买，请选择其它周期")},
        {"a trade number that is not a text", "user/order/save",
         PanelFault::withReply(PanelReply::php(200, json{{"data", 2026010512345}})), fallback},
        {"a detail that is not a map", "user/order/detail",
         PanelFault::withReply(PanelReply::php(200, json{{"data", "x"}})), fallback},
        {"payment methods that are not a list", "user/order/getPaymentMethod",
         PanelFault::withReply(PanelReply::php(200, json{{"data", {{"id", 1}}}})), fallback},
        {"a method that cannot be read", "user/order/getPaymentMethod",
         PanelFault::withReply(PanelReply::php(200, json{{"data", json::array({json{{"id", "one"}}})}})), fallback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        panel().state().orders.clear();
        // Emptied so that the single log line counted below belongs to this case.
        LogBuffer::instance().clear();
        panel().setFault(QString::fromLatin1(c.path), c.fault);
        // Not the default period of open(), so a sheet that fell back to its default after the
        // failure would be noticed.
        BuySheetState* s = open(QStringLiteral("year_price"));
        ASSERT_NE(s, nullptr);
        checkCoupon(s, QStringLiteral("SAVE10"));
        test_support::waitFor(s->submitOrderFlow());
        EXPECT_EQ(s->step(), 0);
        EXPECT_FALSE(s->submitting());
        EXPECT_EQ(s->periodKey(), QStringLiteral("year_price"));
        // The user can try again without typing the code once more.
        EXPECT_TRUE(s->couponApplied());
        ASSERT_FALSE(toasts().empty());
        EXPECT_EQ(toasts().back().message, c.toast);
        EXPECT_EQ(logLines(QStringLiteral("[BuySheet] order creation failed:")).size(), 1);
        panel().clearFaults();
        SheetPresenter::instance().dismissAll();
    }

    // A panel without payment methods still leads to the payment step, with nothing chosen;
    // the log names the methods, never the panel's whole reply.
    panel().state().orders.clear();
    // An empty list is a valid answer, unlike the malformed ones above, so the order goes on to
    // the next step.
    panel().state().payments.clear();
    BuySheetState* s = open();
    ASSERT_NE(s, nullptr);
    test_support::waitFor(s->submitOrderFlow());
    EXPECT_EQ(s->step(), 1);
    EXPECT_FALSE(s->payment()->hasMethods());
    EXPECT_FALSE(s->payment()->canPay());
    // The line holds the number of methods first; with none, nothing follows it.
    EXPECT_EQ(logLines(QStringLiteral("[BuySheet] Fetched payment methods:")).last(), QStringLiteral("0"));
}

TEST_P(BuySheetTest, ADismissedSheetShowsNothingWhenItsRequestsEnd) {
    // The delay holds the flow at its last request, after the order has been made and before the
    // payment step can appear.
    panel().setFault(QStringLiteral("user/order/getPaymentMethod"), PanelFault::delay(300));
    BuySheetState* s = open();
    ASSERT_NE(s, nullptr);
    // The state may be deleted once its sheet is dismissed, and a QPointer then turns null where a
    // plain pointer would dangle.
    QPointer<BuySheetState> guard(s);
    s->submitOrder();
    // The detail is asked for after the save, so from here on the order exists on the panel.
    ASSERT_TRUE(spinUntil([&] { return !panel().requestsTo(QStringLiteral("user/order/detail")).empty(); }));
    sheetOf(s)->dismiss();
    // Longer than the 300 ms delay, so the last answer has arrived before the checks.
    spin(600);
    // The order was made and stays pending; nothing was shown.
    ASSERT_EQ(panel().state().orders.size(), 1u);
    EXPECT_EQ(panel().state().orders[0].status, 0);
    EXPECT_TRUE(toasts().empty());
    // Both outcomes are allowed: the state is gone, or it is still there and has not moved on.
    if (guard) {
        EXPECT_EQ(guard->step(), 0);
    }
}

// The step's amounts need no panel: methods as the panel writes them, an order total.
TEST(OrderPaymentStepFees, FeeAndAmountToPay) {
    const struct {
        const char* name;
        qint64 total;
        // Raw JSON, because the reading of it is under test too: the percentage comes as a text
        // such as "2.50" or as a number, and the fixed fee may be null or absent.
        const char* methods;
        // Empty keeps the choice made on entering, which is the first method.
        std::optional<qint64> choose;
        // Fixed part plus percentage of the total, rounded to a whole fen: 30 + 2.5 % of 1000 is
        // 55, and 5 % of 10 is 0.5, which becomes 1.
        qint64 fee;
        qint64 pay;
        bool showFee;
        // One text per method, worked out for its own fee whether or not it is chosen; empty where
        // the method is free.
        QStringList tileFees;
        QList<bool> selected;
    } cases[] = {
        {"fixed and percent",
         1000,
         R"([{"id":1,"name":"Card","handling_fee_fixed":30,"handling_fee_percent":"2.50"}])",
         {},
         55,
         1055,
         true,
         {QStringLiteral("¥0.55")},
         {true}},
        {"half a fen rounds up",
         10,
         R"([{"id":1,"name":"A","handling_fee_percent":5}])",
         {},
         1,
         11,
         true,
         {QStringLiteral("¥0.01")},
         {true}},
        {"a total of 0 still pays the fixed fee",
         0,
         R"([{"id":4,"name":"A","handling_fee_fixed":100}])",
         {},
         100,
         100,
         true,
         {QStringLiteral("¥1")},
         {true}},
        {"no fee",
         1990,
         R"([{"id":1,"name":"A","handling_fee_fixed":null,"handling_fee_percent":"0.00"},{"id":2,"name":"B","handling_fee_fixed":20}])",
         {},
         0,
         1990,
         false,
         {QString(), QStringLiteral("¥0.20")},
         {true, false}},
        {"another method chosen",
         1990,
         R"([{"id":1,"name":"A"},{"id":2,"name":"B","handling_fee_fixed":20}])",
         2,
         20,
         2010,
         true,
         {QString(), QStringLiteral("¥0.20")},
         {false, true}},
        {"duplicate ids: both selected, the first one's fee",
         1000,
         R"([{"id":3,"name":"A","handling_fee_fixed":10},{"id":3,"name":"B","handling_fee_fixed":99}])",
         {},
         10,
         1010,
         true,
         {QStringLiteral("¥0.10"), QStringLiteral("¥0.99")},
         {true, true}},
        {"no methods", 1000, "[]", {}, 0, 1000, false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cost rows do not matter here, so the callback returns none.
        OrderPaymentStep step([](const OrderRecord&, qint64) { return std::vector<CostRow>{}; });
        std::vector<PaymentData> methods;
        for (const auto& m : json_text::parse(c.methods)) methods.push_back(PaymentData::fromJson(m));
        step.enter(QStringLiteral("2026010512010512345612345"), OrderRecord::fromJson(json{{"total_amount", c.total}}),
                   methods);
        // Comes after enter(), which hands over the methods to choose from.
        if (c.choose) step.selectMethod(*c.choose);
        EXPECT_EQ(step.feeAmount(), c.fee);
        EXPECT_EQ(step.payAmount(), c.pay);
        EXPECT_EQ(step.showFee(), c.showFee);
        // Paying needs a method, not an amount: the total of 0 can still be paid.
        EXPECT_EQ(step.canPay(), !methods.empty());
        // An assertion and not an expectation, since the loop below uses the row number as an
        // index into both lists of the case.
        ASSERT_EQ(step.methods()->rowCount(), int(c.tileFees.size()));
        for (int i = 0; i < step.methods()->rowCount(); ++i) {
            const QModelIndex at = step.methods()->index(i);
            EXPECT_EQ(step.methods()->data(at, PaymentMethodList::FeeTextRole).toString(), c.tileFees[i]) << i;
            EXPECT_EQ(step.methods()->data(at, PaymentMethodList::SelectedRole).toBool(), c.selected[i]) << i;
        }
    }
}

TEST(OrderPaymentStepFees, TheBuySheetsCostRows) {
    // Built directly, without a presenter or a panel; the empty plan is enough because the rows
    // are made from the order alone.
    BuySheetState s(PlanData{}, 1000, QStringLiteral("month_price"), false);
    s.payment()->enter(
        QStringLiteral("1"),
        OrderRecord::fromJson(
            json{{"total_amount", 500}, {"balance_amount", 300}, {"surplus_amount", 0}, {"refund_amount", "200"}}),
        {});
    QStringList rows;
    // Joins each row into one text so that order, sign, amount and highlight are compared
    // together. The surplus of 0 gives no row, and the refund is read although it comes as the
    // text "200".
    for (const CostRow& r : s.payment()->costRows()->rows())
        rows << r.labelKey + QLatin1Char('=') + r.value + (r.highlight ? QStringLiteral(" (highlight)") : QString());
    // The deductions begin with U+2212, the real minus sign; an ASCII hyphen would not match.
    EXPECT_EQ(rows, (QStringList{QStringLiteral("purchase.balance_deduct=\u2212 ¥3 (highlight)"),
                                 QStringLiteral("purchase.refund_amount=\u2212 ¥2 (highlight)"),
                                 QStringLiteral("purchase.order_amount=¥5")}));
}

// Each family's checkout reply (no envelope on either) read for its "data".
TEST_P(BuySheetTest, CheckoutAnswers) {
    using panel::orders::CheckoutOutcome;
    const struct {
        // Only the JSON value true counts as paid; 1 and the text "paid" do not. A text opens a
        // page only as an http or https address with a host, so "http:/no-host" stays unconfirmed.
        const char* data;  // the reply's "data" as JSON; empty: no data
        CheckoutOutcome outcome;
    } cases[] = {
        {R"("https://pay.test/order/1")", CheckoutOutcome::openPage},
        {R"("http://127.0.0.1:8080/pay/1")", CheckoutOutcome::openPage},
        // Schemes are case-insensitive: this is a web address.
        {R"("HTTPS://PAY.TEST/x")", CheckoutOutcome::openPage},
        {R"("httpx://pay.test/x")", CheckoutOutcome::unconfirmed},
        {R"("file:///etc/passwd")", CheckoutOutcome::unconfirmed},
        {R"("http:/no-host")", CheckoutOutcome::unconfirmed},
        {R"("weixin://wxpay/bizpayurl?pr=abc")", CheckoutOutcome::unconfirmed},
        {R"("paid")", CheckoutOutcome::unconfirmed},
        {"true", CheckoutOutcome::paid},
        {"false", CheckoutOutcome::unconfirmed},
        {"1", CheckoutOutcome::unconfirmed},
        {"null", CheckoutOutcome::unconfirmed},
        {"", CheckoutOutcome::unconfirmed},
    };
    const QString path = QStringLiteral("user/order/checkout");
    for (const auto& c : cases) {
        const std::string text = c.data;
        // The empty case leaves the key out altogether, which is a different reply from "data":
        // null.
        const json body = text.empty() ? json{{"type", 1}} : json{{"type", 1}, {"data", json_text::parse(text)}};
        panel().setFault(path, PanelFault::withReply(testbed::PanelReply::php(200, body)));
        // Called without a sheet or an order: the fault supplies the reply, so the trade number
        // and the method are mere placeholders.
        const panel::orders::Checkout answer = test_support::waitFor(panel::orders::checkout(QStringLiteral("56"), 1));
        EXPECT_EQ(int(answer.outcome), int(c.outcome)) << c.data;
        // The address is looked at only where a page is to be opened.
        if (answer.outcome == CheckoutOutcome::openPage) {
            EXPECT_EQ(answer.url, QUrl(QString::fromStdString(json_text::parse(text).get<std::string>())));
        }
    }
}

TEST_P(BuySheetTest, CheckoutOutcomes) {
    const QString pending = i18n::tr(QStringLiteral("purchase.pay_unconfirmed"));
    const QString paid = i18n::tr(QStringLiteral("purchase.pay_success"));
    const struct {
        const char* name;
        // Changes the panel for the case. It runs after the reseed, which would otherwise undo a
        // balance or a fault set here.
        std::function<void(testbed::PanelSimulator&)> stage;
        bool opensPage;
        QString toast;
        QString toastKind;
        // The order's status on the panel afterwards: 0 is still pending, 3 is settled.
        int orderStatus;
    } cases[] = {
        {"a payment page", [](testbed::PanelSimulator&) {}, true, {}, {}, 0},
        {"paid by the balance", [](testbed::PanelSimulator& p) { p.demoUser().balance = 100000; }, false, paid,
         toastTypeName(ToastType::success), 3},
        {"a text that is not a web address",
         [](testbed::PanelSimulator& p) {
             p.setFault(
                 QStringLiteral("user/order/checkout"),
                 PanelFault::withReply(PanelReply::php(200, json{{"type", 1}, {"data", "file:///C:/pay.html"}})));
         },
         false, pending, toastTypeName(ToastType::warning), 0},
        {"an unknown answer",
         [](testbed::PanelSimulator& p) {
             p.setFault(QStringLiteral("user/order/checkout"),
                        PanelFault::withReply(PanelReply::php(200, json{{"type", 9}})));
         },
         false, pending, toastTypeName(ToastType::warning), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the seeded state back, so the balance given in one case does not pay the order of
        // the next.
        panel().reseed();
        panel().clearFaults();
        panel().clearRequests();
        ASSERT_TRUE(activateOn(panel()).has_value());
        const QString token = panel().demoUser().authToken;
        // The client is activated and signed in again on the reseeded panel. XBoard expects the
        // token with "Bearer " in front, V2Board the bare token.
        test_support::waitFor(
            request::saveAuthToken(testbed::isXBoard(GetParam()) ? QStringLiteral("Bearer ") + token : token));
        test_support::openedUrls().clear();
        // The toasts of earlier cases are still listed, so new ones are found by comparing with
        // this count.
        const size_t toastsBefore = toasts().size();
        c.stage(panel());
        // Has to listen before the payment starts, as a spy records only what is emitted after it
        // was made.
        QSignalSpy paidEvents(&OrderEvents::instance(), &OrderEvents::orderPaid);

        BuySheetState* s = open();
        ASSERT_NE(s, nullptr);
        test_support::waitFor(s->submitOrderFlow());
        ASSERT_EQ(s->step(), 1);
        // Looked up before paying, because a paid checkout closes the sheet and sheetOf() might
        // not find it any more.
        Sheet* sheet = sheetOf(s);
        const QString tradeNo = s->payment()->tradeNo();
        EXPECT_EQ(tradeNo.size(), 25);
        test_support::waitFor(s->payment()->payFlow());
        // A settled checkout closes the sheet; an opened payment page leaves it watching the
        // order.
        EXPECT_EQ(sheet->isOpen(), c.opensPage);
        EXPECT_EQ(s->payment()->watching(), c.opensPage);
        const auto checkouts = panel().requestsTo(QStringLiteral("user/order/checkout"));
        ASSERT_EQ(checkouts.size(), 1u);
        // The method is the first one, id 1, which the step chose without a tap.
        EXPECT_EQ(json_text::dump(checkouts[0].json()),
                  json_text::dump(json({{"trade_no", tradeNo.toStdString()}, {"method", 1}})));
        if (c.opensPage) {
            ASSERT_EQ(test_support::openedUrls().size(), 1);
            // The simulator's payment address ends in the trade number, which ties the opened page
            // to this order.
            EXPECT_EQ(test_support::openedUrls()[0].path(), QStringLiteral("/pay/") + tradeNo);
        } else {
            EXPECT_TRUE(test_support::openedUrls().isEmpty());
        }
        const auto shown = toasts();
        if (c.toast.isEmpty()) {
            EXPECT_EQ(shown.size(), toastsBefore);
        } else {
            ASSERT_GT(shown.size(), toastsBefore);
            EXPECT_EQ(shown.back().message, c.toast);
            EXPECT_EQ(shown.back().kind, c.toastKind);
        }
        // Read from the panel and not from the client, so an unconfirmed answer is shown to have
        // left the order pending.
        EXPECT_EQ(panel().state().order(tradeNo)->status, c.orderStatus);
        // Only a confirmed payment is told to the rest of the client (home reads the
        // subscription again); an opened payment page says nothing yet.
        const bool reportsPaid = c.orderStatus != 0;
        ASSERT_EQ(paidEvents.size(), reportsPaid ? 1 : 0);
        // Guards the index into the spy, which is empty when no payment was reported.
        if (reportsPaid) {
            EXPECT_EQ(paidEvents[0][0].toString(), tradeNo);
        }
        SheetPresenter::instance().dismissAll();
    }
}

// Once the payment page is open the step asks after the order every 5 s: paid there, the
// sheet closes as after a paid checkout and the rest of the client is told; cancelled, the
// watch ends and the sheet stays; leaving the step ends it too.
TEST_P(BuySheetTest, AnOpenedPaymentPageIsWatchedUntilTheOrderMoves) {
    using namespace std::chrono_literals;
    // The ways the watch can end: paid on the gateway, cancelled on the panel, or the sheet
    // dismissed by the user.
    enum class Then { paid, cancelled, left };
    for (const Then then : {Then::paid, Then::cancelled, Then::left}) {
        SCOPED_TRACE(int(then));
        // Replaces the waiting between two checks: the test moves time by 5 s itself, while the
        // requests still travel in real time and need spinUntil().
        ManualClock clock;
        panel().state().orders.clear();
        // checks() below counts from here, so the expected numbers 1 and 2 are for this case
        // alone.
        panel().clearRequests();
        test_support::openedUrls().clear();
        BuySheetState* s = open();
        ASSERT_NE(s, nullptr);
        int afterClose = 0;
        // Counts the calls, so that both a missing and a repeated one would show.
        s->payment()->setAfterClose([&] { ++afterClose; });
        test_support::waitFor(s->submitOrderFlow());
        ASSERT_EQ(s->step(), 1);
        Sheet* sheet = sheetOf(s);
        const QString tradeNo = s->payment()->tradeNo();
        test_support::waitFor(s->payment()->payFlow());
        ASSERT_EQ(test_support::openedUrls().size(), 1);
        ASSERT_TRUE(s->payment()->watching());
        EXPECT_FALSE(s->payment()->paying()) << "the page can be opened again";
        QSignalSpy paidEvents(&OrderEvents::instance(), &OrderEvents::orderPaid);
        const auto checks = [&] { return panel().requestsTo(QStringLiteral("user/order/check")).size(); };

        // Still waiting for the payment: asked, nothing changes.
        clock.advance(5s);
        ASSERT_TRUE(spinUntil([&] { return checks() == 1; }));
        // The panel records a request before the client has its answer; the extra turn lets the
        // answer be handled before the state is checked.
        spin(50);
        EXPECT_TRUE(sheet->isOpen());
        EXPECT_TRUE(s->payment()->watching());

        const size_t toastsBefore = toasts().size();
        // The change is made between two checks, so the client can learn of a payment or a
        // cancellation only from the next one.
        switch (then) {
        case Then::paid: ASSERT_TRUE(panel().state().markOrderPaid(tradeNo)); break;
        case Then::cancelled: panel().state().order(tradeNo)->status = 2; break;
        case Then::left: sheet->dismiss(); break;
        }
        clock.advance(5s);
        if (then == Then::left) {
            spin(50);
            // The one check is from before the dismissal, though another 5 s have passed.
            EXPECT_EQ(checks(), 1u) << "nothing is asked once the step is left";
            EXPECT_FALSE(s->payment()->watching());
            EXPECT_EQ(paidEvents.size(), 0);
            EXPECT_EQ(afterClose, 0);
            continue;
        }
        ASSERT_TRUE(spinUntil([&] { return checks() == 2; }));
        // The second check has been sent, but its answer is what ends the watch, so this waits for
        // the effect.
        ASSERT_TRUE(spinUntil([&] { return !s->payment()->watching(); }));
        if (then == Then::paid) {
            EXPECT_FALSE(sheet->isOpen());
            // Once, and only on the paid path; the other two endings expect 0.
            EXPECT_EQ(afterClose, 1);
            ASSERT_EQ(paidEvents.size(), 1);
            EXPECT_EQ(paidEvents[0][0].toString(), tradeNo);
            ASSERT_EQ(toasts().size(), toastsBefore + 1);
            EXPECT_EQ(toasts().back().message, i18n::tr(QStringLiteral("purchase.pay_success")));
            EXPECT_EQ(toasts().back().kind, toastTypeName(ToastType::success));
        } else {
            EXPECT_TRUE(sheet->isOpen());
            EXPECT_EQ(afterClose, 0);
            EXPECT_EQ(paidEvents.size(), 0);
            EXPECT_EQ(toasts().size(), toastsBefore);
        }
        // The watch has ended: no more checks.
        clock.advance(20s);
        spin(50);
        // 20 s hold four more intervals, so a timer still running would have raised the count.
        EXPECT_EQ(checks(), 2u);
        SheetPresenter::instance().dismissAll();
        // Settles while this case's clock still exists; the next case makes its own.
        ManualClock::settle();
    }
}

TEST_P(BuySheetTest, CheckoutFailureAndTheSheetClosedDuringIt) {
    BuySheetState* s = open();
    ASSERT_NE(s, nullptr);
    test_support::waitFor(s->submitOrderFlow());
    ASSERT_EQ(s->step(), 1);

    // A refused checkout: the panel's message, the button usable again, the sheet still open.
    panel().setFault(QStringLiteral("user/order/checkout"),
                     PanelFault::withStatus(500, QStringLiteral("支付方式不可用")).times(1));
    test_support::waitFor(s->payment()->payFlow());
    EXPECT_FALSE(s->payment()->paying());
    // The order is still there and unpaid, so the same step can try again without a new order.
    EXPECT_TRUE(s->payment()->canPay());
    EXPECT_TRUE(sheetOf(s)->isOpen());
    ASSERT_FALSE(toasts().empty());
    EXPECT_EQ(toasts().back().message, QStringLiteral("支付方式不可用"));
    EXPECT_EQ(toasts().back().kind, toastTypeName(ToastType::error));

    // Dismissed while the checkout runs: nothing opens, nothing shows, nothing is called.
    const size_t toastsBefore = toasts().size();
    // Counts from after the refused attempt; a dismissed sheet must leave it at 0.
    int afterClose = 0;
    s->payment()->setAfterClose([&] { ++afterClose; });
    panel().setFault(QStringLiteral("user/order/checkout"), PanelFault::delay(300));
    // pay() starts the flow and returns, which leaves room to act while the answer is held back
    // for 300 ms.
    s->payment()->pay();
    EXPECT_TRUE(s->payment()->paying());
    // A second tap while it runs starts nothing.
    s->payment()->pay();
    // Two in all: the refused checkout from above and the one now running.
    ASSERT_TRUE(spinUntil([&] { return panel().requestsTo(QStringLiteral("user/order/checkout")).size() == 2; }));
    // Another method may be chosen meanwhile; the request already carries the first.
    s->payment()->selectMethod(2);
    sheetOf(s)->dismiss();
    // Twice the delay, so the answer has come in and had its chance to open a page or show a
    // toast.
    spin(600);
    // Still two, so the second tap sent nothing of its own.
    EXPECT_EQ(panel().requestsTo(QStringLiteral("user/order/checkout")).size(), 2u);
    // The method was fixed when the request was made; choosing 2 afterwards does not change it.
    EXPECT_EQ(panel().requestsTo(QStringLiteral("user/order/checkout")).back().input(QStringLiteral("method")),
              QStringLiteral("1"));
    EXPECT_TRUE(test_support::openedUrls().isEmpty());
    EXPECT_EQ(toasts().size(), toastsBefore);
    EXPECT_EQ(afterClose, 0);
}

// No browser takes the payment page: the order stays pending and the user is told where to
// pay it, with a line in the log.
TEST_P(BuySheetTest, APaymentPageThatCannotBeOpenedIsTold) {
    // Reports failure for whatever address it is given, as a system without a browser would.
    url_opener::setOpener([](const QUrl&) { return false; });
    BuySheetState* s = open();
    ASSERT_NE(s, nullptr);
    test_support::waitFor(s->submitOrderFlow());
    ASSERT_EQ(s->step(), 1);
    const QString tradeNo = s->payment()->tradeNo();
    LogBuffer::instance().clear();
    const size_t toastsBefore = toasts().size();
    test_support::waitFor(s->payment()->payFlow());
    // Put back before the assertion below, which would leave the test on failure with the failing
    // opener still in place for the tests after it.
    test_support::installRecordingOpener();
    ASSERT_GT(toasts().size(), toastsBefore);
    EXPECT_EQ(toasts().back().message, i18n::tr(QStringLiteral("purchase.open_page_failed")));
    EXPECT_EQ(toasts().back().kind, toastTypeName(ToastType::error));
    const auto logged = LogBuffer::instance().entries();
    // Searches all entries instead of the last one, so other lines logged around it do not matter.
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](const LogEntry& e) {
        return e.level == LogLevel::warning && e.message.contains(QStringLiteral("payment page could not be opened"));
    }));
    EXPECT_EQ(panel().state().order(tradeNo)->status, 0);
}

// From the plan list to a paid order: the subscription then carries the plan.
TEST_P(BuySheetTest, BuyPayAndTheSubscriptionShowsThePlan) {
    testbed::PanelUser& user = panel().demoUser();
    // The user starts without a plan, quota or expiry, so what the subscription shows at the end
    // can only come from this purchase.
    user.planId = 0;
    user.transferEnable = 0;
    user.expiredAt.reset();
    user.u = user.d = 0;

    PurchasePageState page;
    // The page loads its plans on its own; buy(0) needs the list to be there.
    ASSERT_TRUE(spinUntil([&] { return !page.loading(); }));
    // 0 is the position in the list and not a plan id.
    page.buy(0);
    auto* s = qobject_cast<BuySheetState*>(SheetPresenter::instance().topSheet()->state());
    ASSERT_NE(s, nullptr);
    s->selectPeriod(QStringLiteral("quarter_price"));
    checkCoupon(s, QStringLiteral("MINUS5"));
    test_support::waitFor(s->submitOrderFlow());
    ASSERT_EQ(s->step(), 1);
    // The quarter price of 5400 fen less the 500 of MINUS5.
    EXPECT_EQ(s->payment()->orderTotal(), 5400 - 500);
    // The methods are logged by their ids and names only.
    EXPECT_EQ(logLines(QStringLiteral("[BuySheet] Fetched payment methods:")).last(),
              QStringLiteral("2: 1 Alipay, 2 Card"));
    s->payment()->selectMethod(2);
    EXPECT_EQ(s->payment()->payAmount(), 4900 + 153);  // 2.5 % of 4900 fen is 122.5, with 30 fixed 152.5: 153
    test_support::waitFor(s->payment()->payFlow());
    ASSERT_EQ(test_support::openedUrls().size(), 1);

    // The user pays on the gateway's page; the panel opens the order.
    const QUrl page2 = test_support::openedUrls()[0];
    EXPECT_EQ(page2.host(), QStringLiteral("127.0.0.1"));
    // The last part of the page's path is the trade number, so the order is marked paid from
    // nothing but the address the user was sent to.
    EXPECT_TRUE(panel().state().markOrderPaid(page2.path().section(QLatin1Char('/'), -1)));

    auto client = request::apiClient();
    const QString path = QStringLiteral("user/getSubscribe");
    const QUrlQuery noQuery;
    const http::Headers noHeaders;
    // Reads the subscription straight from the panel through the client's own request code, with
    // no page in between.
    const http::Response reply = test_support::waitFor(client->get(path, noQuery, noHeaders));
    const auto data = request::extractData(reply);
    // A failed or malformed reply stops the test here, before it is dereferenced.
    ASSERT_TRUE(data && data->is_object());
    const SubscribeData sub = SubscribeData::fromJson(*data);
    EXPECT_EQ(sub.planId, 1);
    ASSERT_TRUE(sub.plan.has_value());
    EXPECT_EQ(sub.plan->name, QStringLiteral("Standard"));
    // 100 GiB in bytes; the LL suffix keeps the product, which is larger than 32 bits, from
    // overflowing.
    EXPECT_EQ(sub.transferEnable, 100LL * 1024 * 1024 * 1024);
    ASSERT_TRUE(sub.expiredAt.has_value());
    // Worked out by calendar months, as a quarter has no fixed number of seconds. The panel took
    // its own "now" a little earlier, hence the tolerance of 120 s.
    const qint64 inAQuarter = QDateTime::currentDateTime().addMonths(3).toSecsSinceEpoch();
    EXPECT_NEAR(double(*sub.expiredAt), double(inAQuarter), 120.0);
}

// Runs each TEST_P above once per flavour and puts the flavour's name into the test's name. The
// OrderPaymentStepFees tests are plain TESTs and run once.
INSTANTIATE_TEST_SUITE_P(Flavours, BuySheetTest, ::testing::Values(PanelFlavour::V2Board, PanelFlavour::XBoard),
                         [](const auto& testCase) { return testbed::flavourName(testCase.param).toStdString(); });

}  // namespace
