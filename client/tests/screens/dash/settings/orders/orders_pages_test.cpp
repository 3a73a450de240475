// The orders list and the order detail against the panel simulator: the status and period
// tables, the cost rows, the fee rules, the 5 s status poll, pay and cancel, and an order
// followed from creation to completed.
#include "components/plan_card.h"
#include "models/json_text.h"
#include "models/plan.h"
#include "screens/dash/commerce_fixture.h"

#include "models/display_format.h"
#include "panel/orders.h"
#include "panel/panel_reads.h"
#include "platform/url_opener.h"
#include "screens/dash/settings/orders/order_detail_page.h"
#include "screens/dash/settings/orders/orders_page.h"
#include "services/i18n.h"
#include "services/order_events.h"
#include "shell/route_args.h"
#include "shell/theme.h"
#include "support/recording_opener.h"

#include <QSignalSpy>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::ordered_json;
using testbed::PanelFault;
using testbed::PanelFlavour;
using testbed::PanelReply;
using testbed::PanelSimulator;
using namespace std::chrono_literals;

// Drives the page states of the orders list and the order detail against a panel simulator, and
// checks the functions behind them with tables. A test stages replies or faults by path, opens a
// page, then awaits one of its flows or lets the poll timer act, and reads the outcome from the
// page, the recorded requests, the toasts and the opened addresses. Those records grow during a
// test, so many checks clear them or take a count just before the step. Tests of the poll create
// their ManualClock before the page, so that its timer runs on that clock.
QString tr(const char* key) { return i18n::tr(QString::fromLatin1(key)); }

// Both open helpers push the route before they build the page state, because the state takes its
// route from the top of the navigator.
class OrdersPagesTest : public FlavouredCommerceFixture {
protected:
    OrdersPageState* openList() {
        Navigator::instance().push(Route::Orders);
        auto* state = new OrdersPageState(&m_screen);
        state->setRoute(Navigator::instance().top());
        // Waits for the load to end, not to succeed; a page whose load failed is returned as well,
        // with its error.
        EXPECT_TRUE(spinUntil([&] { return !state->loading(); }));
        return state;
    }

    // With waitLoaded false the page comes back while its first load may still be running.
    OrderDetailPageState* openDetail(const QString& tradeNo, bool waitLoaded = true) {
        Navigator::instance().push(Route::OrderDetail, new OrderDetailArgs(tradeNo));
        auto* state = new OrderDetailPageState(&m_screen);
        state->setRoute(Navigator::instance().top());
        if (waitLoaded) {
            EXPECT_TRUE(spinUntil([&] { return !state->loading(); }));
        }
        return state;
    }

    // A pending order of the demo user, made the way the buy sheet makes one.
    static QString newOrder(const char* period = "month_price") {
        const QString path = QStringLiteral("user/order/save");
        const json body{{"plan_id", 1}, {"period", period}};
        const auto data = test_support::waitFor(panel_reads::postData(path, body));
        // An empty string means the panel refused the order or answered with something other than
        // text. Callers notice by checking the length or that the opened page is pending.
        return data && data->is_string() ? QString::fromStdString(data->get<std::string>()) : QString();
    }

    // A missing value and an empty text both come out as an empty string here. Roles that hold a
    // colour are read from the model directly instead.
    static QString role(const QAbstractItemModel& m, int row, int role) {
        return m.data(m.index(row, 0), role).toString();
    }

    // Keeps only the label key and the value, in order, so a table row stays short. Other fields
    // such as copiable are not compared through this and need their own check.
    static std::vector<std::pair<QString, QString>> pairs(const std::vector<order_detail::InfoRow>& rows) {
        std::vector<std::pair<QString, QString>> out;
        for (const auto& r : rows) out.emplace_back(r.labelKey, r.value);
        return out;
    }
};

// The list and the detail colour the same statuses differently, and the detail adds icons.
TEST_F(OrdersPagesTest, StatusAndPeriodTables) {
    const Theme& t = Theme::instance();
    const QColor purple(0x9C, 0x27, 0xB0);
    // Statuses 1, 3 and 4 share one text and are told apart by colour, and by icon on the detail
    // page. Values outside 0 to 4, here 7 and -1, read as pending but in a neutral colour with the
    // help icon, so they do not look like a real pending order.
    const struct {
        qint64 status;
        const char* key;
        QColor listColor;
        QColor detailColor;
        const char* icon;
    } cases[] = {
        {0, "orders.status_pending", t.orange(), t.orange(), "schedule"},
        {1, "orders.status_paid", t.primary(), QColor(0x21, 0x96, 0xF3), "payment"},
        {2, "orders.status_cancelled", t.outline(), t.grey(), "cancel_circle"},
        {3, "orders.status_paid", t.green(), t.green(), "check_circle"},
        {4, "orders.status_paid", purple, purple, "toll"},
        {7, "orders.status_pending", t.outline(), t.grey(), "help"},
        {-1, "orders.status_pending", t.outline(), t.grey(), "help"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orders_page::listStatus(c.status), (orders_page::ListStatus{QString::fromLatin1(c.key), c.listColor}))
            << c.status;
        EXPECT_EQ(order_detail::statusInfo(c.status),
                  (order_detail::StatusInfo{QString::fromLatin1(c.key), c.detailColor, QString::fromLatin1(c.icon)}))
            << c.status;
    }

    // Periods are matched by exact text. "monthly" and "Month_price" are not known keys and come
    // back unchanged, and an empty period stays empty.
    const struct {
        const char* period;
        QString label;
    } periods[] = {
        {"month_price", tr("purchase.monthly")},
        {"quarter_price", tr("purchase.quarterly")},
        {"half_year_price", tr("purchase.half_yearly")},
        {"year_price", tr("purchase.yearly")},
        {"two_year_price", tr("purchase.two_years")},
        {"three_year_price", tr("purchase.three_years")},
        {"onetime_price", tr("purchase.one_time")},
        {"reset_price", tr("purchase.reset_traffic")},
        {"deposit", tr("purchase.deposit")},
        {"custom", QStringLiteral("custom")},
        {"monthly", QStringLiteral("monthly")},
        {"", QString()},
        {"Month_price", QStringLiteral("Month_price")},
    };
    for (const auto& p : periods) EXPECT_EQ(plan_card::periodLabel(QString::fromLatin1(p.period)), p.label) << p.period;
}

TEST_F(OrdersPagesTest, ListCardsReadTheOrdersAsTheyCome) {
    PanelSimulator& panel = signedIn(PanelFlavour::V2Board);
    const QString path = QStringLiteral("user/order/fetch");
    // Three entries give two rows: the bare 42 is dropped, while the object with a null status is
    // kept and filled with defaults.
    stage(panel, path,
          json::array({json{{"trade_no", "2024011512011512345612345"},
                            {"status", 4},
                            {"period", "year_price"},
                            {"total_amount", 1999.7},
                            {"created_at", 1709600820}},
                       42, json{{"status", nullptr}}}));
    OrdersPageState* page = openList();
    ASSERT_EQ(page->body(), PanelListState::ListBody);
    const OrderListModel& m = *page->orders();
    ASSERT_EQ(m.rowCount(), 2) << "the number is left out";
    // The number has 25 digits and a 64-bit integer holds at most 19 or 20, so it has to stay text
    // all the way to the card.
    EXPECT_EQ(role(m, 0, OrderListModel::TradeNoRole), QStringLiteral("2024011512011512345612345"));
    EXPECT_EQ(role(m, 0, OrderListModel::StatusKeyRole), QStringLiteral("orders.status_paid"));
    EXPECT_EQ(role(m, 0, OrderListModel::PeriodRole), tr("purchase.yearly"));
    // Amounts are in hundredths and the fraction is cut off: 1999.7 becomes 1999 and shows as
    // ¥19.99, where rounding would give ¥20.00.
    EXPECT_EQ(role(m, 0, OrderListModel::TotalRole), QStringLiteral("¥19.99"));
    // The expected text comes from the shared formatter, so this checks which second reaches the
    // card, not how a time is written.
    EXPECT_EQ(role(m, 0, OrderListModel::TimeRole), display_format::panelTime(1709600820));
    // Nothing known: pending, no trade number, no period line, second 0, ¥0.00.
    EXPECT_EQ(role(m, 1, OrderListModel::TradeNoRole), QString());
    EXPECT_EQ(role(m, 1, OrderListModel::StatusKeyRole), QStringLiteral("orders.status_pending"));
    // A null status is taken as 0, not as unknown: the colour is the orange of a real pending
    // order, where an unknown status would get the outline colour.
    EXPECT_EQ(m.data(m.index(1), OrderListModel::StatusColorRole).value<QColor>(), Theme::instance().orange());
    EXPECT_EQ(role(m, 1, OrderListModel::PeriodRole), QString());
    EXPECT_EQ(role(m, 1, OrderListModel::TimeRole), display_format::panelTime(0));
    EXPECT_EQ(role(m, 1, OrderListModel::TotalRole), QStringLiteral("¥0.00"));

    // Data of the wrong shape counts as an empty list, not as an error.
    for (const json& notAList : {json(nullptr), json::object(), json(3)}) {
        stage(panel, path, notAList);
        test_support::waitFor(page->loadFlow());
        EXPECT_EQ(page->body(), PanelListState::EmptyBody) << json_text::dump(notAList);
    }

    // A failed load keeps the earlier orders behind the error; the retry brings them back.
    stage(panel, path, json::array({json{{"trade_no", "1"}}}));
    // Leaves exactly one order in the model, so the count after the failed load shows that the row
    // outlived the failure.
    test_support::waitFor(page->loadFlow());
    panel.setFault(path, PanelFault::withStatus(500, "订单服务不可用"));
    test_support::waitFor(page->loadFlow());
    EXPECT_EQ(page->body(), PanelListState::ErrorBody);
    // The panel's own message is shown as it came, not replaced by a general text.
    EXPECT_EQ(page->error(), QStringLiteral("订单服务不可用"));
    EXPECT_EQ(page->orders()->rowCount(), 1);
}

// A tap opens the order by its trade number text; the list reads its orders again once the
// detail page has closed.
TEST_F(OrdersPagesTest, ATapOpensTheOrderAndTheListReloadsAfterIt) {
    PanelSimulator& panel = signedIn(PanelFlavour::XBoard);
    const QString tradeNo = newOrder();
    ASSERT_EQ(tradeNo.size(), 25);
    OrdersPageState* page = openList();
    ASSERT_EQ(page->orders()->rowCount(), 1);
    // Taken after the list's first load, so the single extra request awaited below can only come
    // from the return to the list.
    const size_t fetches = panel.requestsTo(QStringLiteral("user/order/fetch")).size();
    page->openOrder(0);
    ASSERT_EQ(Navigator::instance().topId(), Route::OrderDetail);
    auto* args = qobject_cast<OrderDetailArgs*>(Navigator::instance().top()->args());
    ASSERT_TRUE(args);
    EXPECT_EQ(args->tradeNo(), tradeNo);
    // Only the route was pushed and no detail page state exists here, so the reload hangs on the
    // route being closed, not on anything the detail page does.
    Navigator::instance().pop();
    ASSERT_TRUE(spinUntil([&] { return panel.requestsTo(QStringLiteral("user/order/fetch")).size() == fetches + 1; }));
}

TEST_F(OrdersPagesTest, DetailRowsTable) {
    // The traffic of 100.9 shows as "100 GB", cut and not rounded. The month price is 0 but
    // present, which must differ from a plan with no price for the period.
    const json plan{{"name", "Standard"}, {"transfer_enable", 100.9}, {"month_price", 0}, {"year_price", 19900}};
    const struct {
        const char* name;
        json order;
        // Passed to costRows separately, in hundredths. It gets a row of its own, 120 giving
        // ¥1.20, and is not added to the order amount, which stays ¥123.45 for 12345.
        qint64 fee;
        std::vector<std::pair<QString, QString>> planRows;
        // Order matters, as the vectors are compared entry by entry. The first case also carries a
        // bounus of 999 and expects no row for it; bonus rows appear in the deposit case only.
        std::vector<std::pair<QString, QString>> costRows;
    } cases[] = {
        {"a plan order with every deduction and a fee",
         json{{"trade_no", "2024"},
              {"created_at", 1709600820},
              {"period", "year_price"},
              {"plan", plan},
              {"total_amount", 12345},
              {"discount_amount", 500},
              {"balance_amount", 100},
              {"surplus_amount", 200},
              {"refund_amount", 300},
              {"bounus", 999}},
         120,
         {{"purchase.plan_info", "Standard"},
          {"purchase.billing_period", tr("purchase.yearly")},
          {"traffic.remaining", "100 GB"}},
         {{"orders.order_no", "2024"},
          {"orders.created_at", display_format::panelTime(1709600820)},
          {"purchase.plan_amount", "¥199.00"},
          {"purchase.discount", "-¥5.00"},
          {"purchase.balance_deduct", "-¥1.00"},
          {"purchase.plan_balance_deduct", "-¥2.00"},
          {"purchase.refund_amount", "-¥3.00"},
          {"purchase.fee", "¥1.20"},
          {"purchase.order_amount", "¥123.45"}}},
        {"a price of 0 still shows; no discount, no fee",
         json{{"trade_no", 7}, {"period", "month_price"}, {"plan", plan}, {"discount_amount", 0}},
         0,
         {{"purchase.plan_info", "Standard"},
          {"purchase.billing_period", tr("purchase.monthly")},
          {"traffic.remaining", "100 GB"}},
         {{"orders.order_no", "7"},
          {"orders.created_at", display_format::panelTime(0)},
          {"purchase.plan_amount", "¥0.00"},
          {"purchase.order_amount", "¥0.00"}}},
        {"the plan has no price under the period, nor traffic",
         json{{"period", "onetime_price"}, {"plan", json{{"name", "Pack"}}}, {"total_amount", 1500}},
         0,
         {{"purchase.plan_info", "Pack"}, {"purchase.billing_period", tr("purchase.one_time")}},
         {{"orders.order_no", ""},
          {"orders.created_at", display_format::panelTime(0)},
          {"purchase.order_amount", "¥15.00"}}},
        {"a deposit: its title twice, bonus and received even at 0, no plan rows",
         json{{"trade_no", "9"},
              {"period", "deposit"},
              {"plan", plan},
              {"total_amount", 5000},
              {"discount_amount", 100}},
         0,
         {{"purchase.plan_info", tr("deposit.title")}, {"purchase.billing_period", tr("deposit.title")}},
         {{"orders.order_no", "9"},
          {"orders.created_at", display_format::panelTime(0)},
          {"deposit.bonus_amount", "¥0.00"},
          {"deposit.actual_received", "¥0.00"},
          {"purchase.order_amount", "¥50.00"}}},
        {"no plan object",
         json{{"period", "custom"}, {"plan", "Standard"}},
         0,
         {{"purchase.plan_info", ""}, {"purchase.billing_period", "custom"}},
         {{"orders.order_no", ""},
          {"orders.created_at", display_format::panelTime(0)},
          {"purchase.order_amount", "¥0.00"}}},
    };
    for (const auto& c : cases) {
        // Going through fromJson puts the parsing under test too: a trade number of 7 becomes the
        // text "7", a missing one becomes empty, and a plan given as plain text counts as no plan.
        const OrderRecord order = OrderRecord::fromJson(c.order);
        EXPECT_EQ(pairs(order_detail::planRows(order)), c.planRows) << c.name;
        // A price of 0 gives a ¥0.00 row, while a price missing under the order's period gives no
        // row. A deposit leaves out the plan amount and the discount even when the order has both.
        EXPECT_EQ(pairs(order_detail::costRows(order, c.fee)), c.costRows) << c.name;
    }
    // Even an empty record has the order number as its first row, so front() has something to
    // return.
    EXPECT_TRUE(order_detail::costRows(OrderRecord(), 0).front().copiable) << "the trade number is copiable";
}

// While the order waits, the fee is the chosen method's; afterwards the one the order records.
// A choice the panel no longer offers falls back to the first method.
TEST_F(OrdersPagesTest, FeeFollowsTheMethodWhilePendingAndTheOrderAfterwards) {
    PanelSimulator& panel = signedIn(PanelFlavour::V2Board);
    const QString methodsPath = QStringLiteral("user/order/getPaymentMethod");
    const QString detailPath = QStringLiteral("user/order/detail");
    // The second method mixes a fixed fee given as a number with a percentage given as text, and
    // both have to be understood.
    stage(panel, methodsPath,
          json::array({json{{"id", 1}, {"name", "Alipay"}},
                       json{{"id", 2}, {"name", "Card"}, {"handling_fee_fixed", 100}, {"handling_fee_percent", "2"}}}));
    stage(panel, detailPath,
          json{{"trade_no", "55"}, {"status", 0}, {"total_amount", 1000}, {"period", "month_price"}});
    OrderDetailPageState* page = openDetail(QStringLiteral("55"));
    ASSERT_EQ(page->body(), OrderDetailPageState::OrderBody);
    // Nothing has been chosen yet, so the first method is used; it has no fee fields and costs
    // nothing extra.
    EXPECT_EQ(page->selectedMethodId(), 1);
    EXPECT_EQ(page->fee(), 0);
    page->selectMethod(2);
    // The fixed 100 plus 2 percent of 1000, which is 20, makes 120.
    EXPECT_EQ(page->fee(), 120);
    // What is to be paid includes the fee, 1000 + 120 = 1120, while the order amount in the last
    // cost row stays at 1000.
    EXPECT_EQ(page->payTotalText(), QStringLiteral("¥11.20"));
    EXPECT_EQ(page->costRows()->rows().back().value, QStringLiteral("¥10.00"));
    EXPECT_TRUE(page->showMethods());
    page->selectMethod(99);
    EXPECT_EQ(page->selectedMethodId(), 2) << "an id not offered is not taken";

    // The panel drops the chosen method: the first one is chosen, and pay sends it.
    stage(panel, methodsPath, json::array({json{{"id", 3}, {"name", "USDT"}}, json{{"id", 1}, {"name", "Alipay"}}}));
    // Method 1 is still offered but now stands second. Getting 3 shows that the fallback goes to
    // the first entry of the new list, not back to the earlier default.
    test_support::waitFor(page->loadFlow());
    EXPECT_EQ(page->selectedMethodId(), 3);
    stage(panel, QStringLiteral("user/order/checkout"), true);
    test_support::waitFor(page->checkoutFlow());
    const auto checkouts = panel.requestsTo(QStringLiteral("user/order/checkout"));
    ASSERT_EQ(checkouts.size(), 1u);
    // Comparing the dumped text also pins the types: the trade number is sent as text and the
    // method as a number.
    EXPECT_EQ(json_text::dump(checkouts[0].json()), json_text::dump(json({{"trade_no", "55"}, {"method", 3}})));

    // Completed: the recorded fee, whatever method is chosen.
    stage(panel, methodsPath,
          json::array({json{{"id", 2}, {"name", "Card"}, {"handling_fee_fixed", 100}, {"handling_fee_percent", "2"}}}));
    stage(panel, detailPath, json{{"status", 3}, {"total_amount", 1000}, {"handling_amount", 55}});
    test_support::waitFor(page->loadFlow());
    EXPECT_FALSE(page->pending());
    // The only method offered would charge 120 on this order, so 55 can only be the recorded
    // amount.
    EXPECT_EQ(page->fee(), 55);
    stage(panel, detailPath, json{{"status", 3}, {"total_amount", 1000}});
    test_support::waitFor(page->loadFlow());
    EXPECT_EQ(page->fee(), 0) << "no fee recorded: none shown";

    // Nothing to pay: no method list, ¥0.00, and pay still sends the first method.
    panel.clearRequests();
    stage(panel, detailPath, json{{"status", 0}, {"total_amount", 0}});
    test_support::waitFor(page->loadFlow());
    EXPECT_FALSE(page->showMethods());
    // The selected method has a fixed fee of 100, yet an order of 0 must not turn into ¥1.00.
    EXPECT_EQ(page->payTotalText(), QStringLiteral("¥0.00"));
    test_support::waitFor(page->checkoutFlow());
    // The requests were cleared above, so the checkout made earlier in this test is not counted.
    ASSERT_EQ(panel.requestsTo(QStringLiteral("user/order/checkout")).size(), 1u);
    EXPECT_EQ(panel.requestsTo(QStringLiteral("user/order/checkout"))[0].json()["method"], 2);
}

// A pending order reopened after its payment page was left: the method it was sent to
// checkout with is chosen again, while the panel still offers it.
TEST_F(OrdersPagesTest, AReopenedPendingOrderStartsWithTheMethodItWasSentWith) {
    PanelSimulator& panel = signedIn(PanelFlavour::V2Board);
    stage(panel, QStringLiteral("user/order/getPaymentMethod"),
          json::array({json{{"id", 1}, {"name", "Alipay"}}, json{{"id", 2}, {"name", "Card"}}}));
    // The recorded payment_id may come as a number or as text. One that is no longer in the list,
    // here 9, and null both lead to the first method.
    const struct {
        const char* name;
        json paymentId;
        qint64 chosen;
    } cases[] = {
        {"sent with the second method", 2, 2},
        {"as text", "2", 2},
        {"a method the panel no longer offers", 9, 1},
        {"never sent to checkout", nullptr, 1},
    };
    for (const auto& c : cases) {
        stage(panel, QStringLiteral("user/order/detail"),
              json{{"trade_no", "56"}, {"status", 0}, {"total_amount", 1000}, {"payment_id", c.paymentId}});
        // Every round builds a new page, so a method chosen in the round before cannot carry over.
        OrderDetailPageState* page = openDetail(QStringLiteral("56"));
        ASSERT_EQ(page->body(), OrderDetailPageState::OrderBody) << c.name;
        EXPECT_EQ(page->selectedMethodId(), c.chosen) << c.name;
    }
}

TEST_F(OrdersPagesTest, StatusCheckAnswersTable) {
    PanelSimulator& panel = signedIn(PanelFlavour::V2Board);
    const QString path = QStringLiteral("user/order/check");
    // Changed means any readable status other than 0, and paid is the narrower group 1, 3 and 4.
    // So 2 and -1 count as a change without a payment. Text that holds a number is read as that
    // number, even with spaces around it, but true is not taken for 1.
    const struct {
        std::optional<json> data;  // none: a reply without data
        bool changed;
        bool paid;
    } cases[] = {
        {std::nullopt, false, false}, {json(0), false, false},        {json("0"), false, false},
        {json(" 0 "), false, false},  {json(0.0), false, false},      {json(1), true, true},
        {json("1"), true, true},      {json(2), true, false},         {json(3), true, true},
        {json(4), true, true},        {json(-1), true, false},        {json("paid"), false, false},
        {json(true), false, false},   {json::object(), false, false}, {json(), false, false},
    };
    for (const auto& c : cases) {
        const std::string name = c.data ? json_text::dump(*c.data) : std::string("none");
        // A null in data is staged like any other value. A reply with no data field at all has to
        // be built whole, which is what the fault does.
        if (c.data) stage(panel, path, *c.data);
        else panel.setFault(path, PanelFault::withReply(PanelReply::php(200, json::object())));
        const std::optional<qint64> status = test_support::waitFor(panel::orders::check(QStringLiteral("56")));
        // An answer that cannot be read gives no status, and that has to count as no change, or a
        // broken reply would set off a reload.
        EXPECT_EQ(status && *status != 0, c.changed) << name;
        EXPECT_EQ(status && OrderRecord::paidStatus(*status), c.paid) << name;
    }
}

// One timer, checking every 5 s: 0 and "0" change nothing, 1 reloads; a reload that finds
// the order still pending starts the timer again; leaving the page ends it.
TEST_F(OrdersPagesTest, PollReloadsOnlyWhenTheStatusMoved) {
    // Has to exist before the page is opened, so that the poll timer waits for advance() and not
    // for real time.
    ManualClock clock;
    PanelSimulator& panel = signedIn(PanelFlavour::V2Board);
    const QString checkPath = QStringLiteral("user/order/check");
    const QString detailPath = QStringLiteral("user/order/detail");
    // A real order in the simulator. The steps below stage only the answers of the status check
    // and never touch the order, which is why every reload finds it still pending.
    const QString tradeNo = newOrder();
    OrderDetailPageState* page = openDetail(tradeNo);
    ASSERT_TRUE(page->pending());
    ASSERT_TRUE(page->polling());
    const auto details = [&] { return panel.requestsTo(detailPath).size(); };
    const auto checks = [&] { return panel.requestsTo(checkPath).size(); };
    QSignalSpy paidEvents(&OrderEvents::instance(), &OrderEvents::orderPaid);

    // A moved status reloads; only a paid one is told to the rest of the client.
    const struct {
        const char* name;
        json answer;
        bool reloads;
        bool paid;
    } steps[] = {{"the number 0", json(0), false, false},
                 {"the text 0", json("0"), false, false},
                 {"2 (cancelled)", json(2), true, false},
                 {"1 (processing)", json(1), true, true}};
    for (const auto& s : steps) {
        paidEvents.clear();
        stage(panel, checkPath, s.answer);
        const size_t before = details();
        const size_t checked = checks();
        // Exactly one poll interval, so exactly one check is expected.
        clock.advance(5s);
        ASSERT_TRUE(spinUntil([&] { return checks() == checked + 1; })) << s.name;
        // Gives an unwanted reload time to reach the panel before the steps that expect none
        // compare the count.
        spin(50);
        if (s.reloads) {
            // Waits for the reload to finish as well, because the timer starts again only once the
            // order is found pending. Advancing the clock sooner could miss the next tick.
            ASSERT_TRUE(spinUntil([&] { return details() == before + 1 && !page->loading(); })) << s.name;
        } else {
            EXPECT_EQ(details(), before) << s.name;
            EXPECT_EQ(page->body(), OrderDetailPageState::OrderBody) << s.name << ": the page is not blanked";
        }
        // A cancelled order reloads the page but must not be announced as paid.
        ASSERT_EQ(paidEvents.size(), s.paid ? 1 : 0) << s.name;
        if (s.paid) {
            EXPECT_EQ(paidEvents[0][0].toString(), tradeNo);
        }
    }
    // The reload found the order still pending: polling again, with one timer only.
    EXPECT_TRUE(page->polling());
    // Two of the steps above reloaded the order and so started the timer anew. A timer left over
    // from before would add more than one check to this count at the next tick.
    const size_t checked = checks();
    panel.clearFault(checkPath);
    clock.advance(5s);
    ASSERT_TRUE(spinUntil([&] { return checks() == checked + 1; }));
    spin(50);
    EXPECT_EQ(checks(), checked + 1) << "one check per tick";

    // A failed check is dropped and the next tick asks again.
    panel.setFault(checkPath, PanelFault::withStatus(500, "boom").times(1));
    // The fault lasts for one request, so this tick fails and the next one gets a normal answer.
    // The poll has to survive the failure without a reload to restart it.
    clock.advance(5s);
    ASSERT_TRUE(spinUntil([&] { return checks() == checked + 2; }));
    clock.advance(5s);
    ASSERT_TRUE(spinUntil([&] { return checks() == checked + 3; }));
    EXPECT_TRUE(page->polling());

    // Leaving the page ends the poll.
    Navigator::instance().popRoute(page->route());
    ManualClock::settle();
    spin(20);
    EXPECT_FALSE(page->polling());
    // Long enough for four ticks of 5 s, so a timer still alive would certainly raise the count.
    clock.advance(20s);
    spin(50);
    EXPECT_EQ(checks(), checked + 3);
}

TEST_F(OrdersPagesTest, PayAndCancel) {
    PanelSimulator& panel = signedIn(PanelFlavour::V2Board);
    const QString checkoutPath = QStringLiteral("user/order/checkout");
    const QString tradeNo = newOrder();
    OrderDetailPageState* page = openDetail(tradeNo);
    ASSERT_TRUE(page->pending());

    // Two taps: one checkout; the payment page opens and the poll is left to see the payment.
    test_support::openedUrls().clear();
    // The first call marks the page as paying before any answer arrives, and the second call has
    // to find that mark and do nothing.
    page->pay();
    page->pay();
    EXPECT_TRUE(page->paying());
    ASSERT_TRUE(spinUntil([&] { return !page->paying(); }));
    ASSERT_EQ(panel.requestsTo(checkoutPath).size(), 1u);
    ASSERT_EQ(test_support::openedUrls().size(), 1);
    // Only the path is compared; its last part is the trade number, which ties the opened page to
    // this order.
    EXPECT_EQ(test_support::openedUrls()[0].path(), QStringLiteral("/pay/") + tradeNo);

    // No browser takes the page: the user is told, and the page stays to pay again.
    url_opener::setOpener([](const QUrl&) { return false; });
    const size_t toastsBefore = toasts().size();
    test_support::waitFor(page->checkoutFlow());
    // Put back before the first assertion that can end the test, so a failure here does not leave
    // the refusing opener in place.
    test_support::installRecordingOpener();
    // Must be an assertion that stops the test, since back() on an empty list of toasts is
    // undefined.
    ASSERT_GT(toasts().size(), toastsBefore);
    EXPECT_EQ(toasts().back().message, tr("purchase.open_page_failed"));
    EXPECT_EQ(toasts().back().kind, toastTypeName(ToastType::error));
    EXPECT_FALSE(page->paying());

    // Other answers: only "paid" says paid; a text that is no web address opens nothing.
    const struct {
        const char* name;
        // Only the value in data changes between the rows; the type stays 1. The boolean true
        // alone means paid, while 0, an empty text and a text that is no address are reported as
        // unconfirmed.
        json data;
        const char* toast;
        ToastType kind;
    } answers[] = {
        {"paid", json(true), "purchase.pay_success", ToastType::success},
        {"not a web address", json("abc"), "purchase.pay_unconfirmed", ToastType::warning},
        {"a number", json(0), "purchase.pay_unconfirmed", ToastType::warning},
        {"an empty text", json(""), "purchase.pay_unconfirmed", ToastType::warning},
    };
    QSignalSpy paidEvents(&OrderEvents::instance(), &OrderEvents::orderPaid);
    for (const auto& a : answers) {
        paidEvents.clear();
        test_support::openedUrls().clear();
        panel.setFault(checkoutPath, PanelFault::withReply(PanelReply::php(200, json{{"type", 1}, {"data", a.data}})));
        // Taken before the checkout, because the order may be read again by the time the flow
        // returns.
        const size_t details = panel.requestsTo(QStringLiteral("user/order/detail")).size();
        test_support::waitFor(page->checkoutFlow());
        EXPECT_TRUE(test_support::openedUrls().isEmpty()) << a.name;
        ASSERT_FALSE(toasts().empty());
        EXPECT_EQ(toasts().back().message, tr(a.toast)) << a.name;
        EXPECT_EQ(toasts().back().kind, toastTypeName(a.kind)) << a.name;
        const bool reportsPaid = a.kind == ToastType::success;
        // An unconfirmed payment warns the user but must not tell the rest of the client that the
        // order was paid.
        ASSERT_EQ(paidEvents.size(), reportsPaid ? 1 : 0) << a.name;
        if (reportsPaid) {
            EXPECT_EQ(paidEvents[0][0].toString(), tradeNo);
        }
        // Every answer leads to a fresh read of the order, confirmed or not. Waiting for its end
        // also keeps this request out of the count that the next round starts from.
        ASSERT_TRUE(spinUntil([&] {
            return panel.requestsTo(QStringLiteral("user/order/detail")).size() == details + 1 && !page->loading();
        })) << a.name
            << ": the order is read again";
    }
    // An error status shows the panel's own message, and the page must leave the paying state so
    // that the user can try again.
    panel.setFault(checkoutPath, PanelFault::withStatus(500, "支付方式不可用"));
    test_support::waitFor(page->checkoutFlow());
    EXPECT_EQ(toasts().back().message, QStringLiteral("支付方式不可用"));
    EXPECT_FALSE(page->paying());

    // A refused cancel keeps the page; a cancel closes it and the order is cancelled.
    panel.setFault(QStringLiteral("user/order/cancel"), PanelFault::withStatus(500).times(1));
    // The fault covers one request only, so the same call goes through on the second try below.
    test_support::waitFor(page->cancelFlow());
    EXPECT_EQ(Navigator::instance().topId(), Route::OrderDetail);
    EXPECT_EQ(toasts().back().kind, toastTypeName(ToastType::error));
    EXPECT_FALSE(page->cancelling());
    test_support::waitFor(page->cancelFlow());
    EXPECT_NE(Navigator::instance().topId(), Route::OrderDetail) << "closed after the cancellation";
    EXPECT_EQ(toasts().back().message, tr("orders.status_cancelled"));
    // Checks the simulator's own record, as the toast and the closed page alone would not show
    // that the panel cancelled the order.
    EXPECT_EQ(panel.state().order(tradeNo)->status, 2);
}

// Answers after the page has gone change nothing and show nothing.
TEST_F(OrdersPagesTest, LateAnswersAfterThePageClosed) {
    PanelSimulator& panel = signedIn(PanelFlavour::V2Board);
    const QString tradeNo = newOrder();
    OrderDetailPageState* page = openDetail(tradeNo);
    const size_t before = toasts().size();
    // Holds the answer back for 300 ms, so the page is closed while the request is still on its
    // way.
    panel.setFault(QStringLiteral("user/order/checkout"), PanelFault::delay(300));
    page->pay();
    Navigator::instance().popRoute(page->route());
    // Longer than the delay, so the answer has arrived by the time the counts are compared.
    spin(500);
    EXPECT_EQ(toasts().size(), before);
    EXPECT_TRUE(test_support::openedUrls().isEmpty());

    Navigator::instance().push(Route::OrderDetail, new OrderDetailArgs(tradeNo));
    // Set before the page state is built, so that its very first load is the one held back.
    panel.setFault(QStringLiteral("user/order/detail"), PanelFault::delay(300));
    auto* late = new OrderDetailPageState(&m_screen);
    late->setRoute(Navigator::instance().top());
    Navigator::instance().pop();
    spin(500);
    // Only an applied reply would end the loading state, so a page still loading shows that the
    // answer was ignored.
    EXPECT_TRUE(late->loading()) << "the late reply is dropped";
    // The order was left unpaid, so taking the reply would have found it pending and started the
    // poll on a closed page.
    EXPECT_FALSE(late->polling());
}

// Create an order, see it pending, pay it on the panel: the detail shows it completed within
// one poll.
TEST_F(OrdersPagesTest, EndToEndAPaidOrderShowsCompletedWithinOnePoll) {
    for (const PanelFlavour flavour : {PanelFlavour::V2Board, PanelFlavour::XBoard, PanelFlavour::XiaoV2Board}) {
        SCOPED_TRACE(testbed::flavourName(flavour).toStdString());
        // Every flavour gets its own clock, created before the pages of that round and gone when
        // the round ends.
        ManualClock clock;
        PanelSimulator& panel = signedIn(flavour);
        const QString tradeNo = newOrder();
        ASSERT_EQ(tradeNo.size(), 25);
        OrdersPageState* list = openList();
        ASSERT_EQ(list->orders()->rowCount(), 1);
        EXPECT_EQ(role(*list->orders(), 0, OrderListModel::StatusKeyRole), QStringLiteral("orders.status_pending"));
        list->openOrder(0);
        auto* page = new OrderDetailPageState(&m_screen);
        // Opening the order from the list only pushes its route, so the test builds the detail
        // state itself and gives it that route.
        page->setRoute(Navigator::instance().top());
        ASSERT_TRUE(spinUntil([&] { return !page->loading(); }));
        ASSERT_TRUE(page->pending());
        EXPECT_EQ(page->statusKey(), QStringLiteral("orders.status_pending"));

        // Changes the order on the panel alone. The client is not told, so it can learn of the
        // payment only through its own check.
        ASSERT_TRUE(panel.state().markOrderPaid(tradeNo));
        // One interval is enough: the check sees the moved status and the reload that follows
        // fetches the finished order.
        clock.advance(5s);
        ASSERT_TRUE(spinUntil([&] { return !page->loading() && !page->pending(); }));
        EXPECT_EQ(page->statusKey(), QStringLiteral("orders.status_paid"));
        // The text is the same for statuses 1, 3 and 4, so the green is what shows that the order
        // is completed and not merely being processed.
        EXPECT_EQ(page->statusColor(), Theme::instance().green());
        EXPECT_FALSE(page->polling());
        // Sheets and pages are closed and the clock settled before the reset, so that nothing from
        // this round is still at work when the next flavour signs in.
        SheetPresenter::instance().dismissAll();
        Navigator::instance().replaceAll(Route::Dashboard);
        ManualClock::settle();
        resetAll();
    }
}

}  // namespace
