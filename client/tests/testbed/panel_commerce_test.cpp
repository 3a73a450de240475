// The simulator's commerce paths in each flavour's shapes: plans, coupons, payment methods
// and the order paths, with the refusals the panels give; then a payment completed on the
// gateway's side, and an order the balance pays at once.
#include "models/json_text.h"
#include "panel/panel_simulator.h"
#include "testbed/panel_shape_support.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using namespace panel_shape_support;

// Adds one piece of state to the table runner of PanelShapes: the trade number of the latest
// order. A row that saves an order writes it, and later rows pick it up where their path or body
// says "$TRADE". GoogleTest builds a new fixture for each test and flavour, so the number never
// crosses from one test to another.
class CommerceShapes : public PanelShapes {
protected:
    // The table's "$TRADE" is the trade number of the last order the table created.
    Reply runWithTrade(Case c) {
        // The case arrives by value, so the replacement changes a copy and the const table stays
        // as written. It has to happen at call time: the whole table is built before its first
        // request, when m_trade is still empty. run() then fills in "$TOKEN" and the credential.
        c.path.replace(QStringLiteral("$TRADE"), m_trade);
        // The body is a QByteArray while the number is a QString, hence the conversion. A case
        // without the marker passes through unchanged.
        c.body.replace("$TRADE", m_trade.toUtf8());
        return run(c);
    }
    // Empty until an order is saved; a "$TRADE" used before that would become an empty trade
    // number.
    QString m_trade;
};

// The rows are a script, not independent cases: they share one simulator that is not reseeded
// between them. The "order" row has to precede those that use "$TRADE", the list expects exactly
// that one order, and the rows after "cancel" depend on it being cancelled. A row put in the
// middle must leave that state as it found it.
TEST_P(CommerceShapes, EveryCommercePathAnswersInTheFlavoursShape) {
    const bool xb = xboard();
    const std::string flag = xb ? "bool" : "int";
    // The row that saves the order writes the number through this pointer. The lambdas capture it
    // by value, and the fixture it points into outlives the table.
    QString* trade = &m_trade;
    const Case cases[] = {
        {"plans",
         "GET",
         "user/plan/fetch",
         {},
         Auth::valid,
         200,
         Shape::data,
         [xb, flag](const json& d, auto&) {
             // An ASSERT inside a check returns from that lambda only. The failure is recorded,
             // but the loop below goes on with the next row.
             ASSERT_TRUE(d.is_array());
             ASSERT_EQ(d.size(), 2u);
             for (const json& p : d) {
                 // expectTypes looks for the type between bars: "float|null" becomes
                 // "|float|null|", and a price that arrived as "int" is not found in it. A missing
                 // key ends the check at that key, while keys that are not listed pass unnoticed.
                 expectTypes(p,
                             {{"id", "int"},
                              {"name", "string"},
                              {"content", "string"},
                              {"transfer_enable", "int"},
                              {"show", flag},
                              {"renew", flag},
                              {"onetime_price", xb ? "float|null" : "int|null"},
                              {"reset_price", xb ? "float|null" : "int|null"}},
                             "plan");
             }
             // Compared as text because the spelling is the point: 19.90 x 100 in doubles is just
             // under 1990, and the dump shows that as well as the difference between a float and
             // an integer.
             EXPECT_EQ(json_text::dump(d[0]["month_price"]), xb ? "1989.9999999999998" : "1990");
             EXPECT_EQ(d[1]["name"], "Traffic pack");
             // A plan that is not sold by the month still carries the key, with null as its price.
             EXPECT_TRUE(d[1]["month_price"].is_null());
             if (xb) {
                 EXPECT_TRUE(d[0].contains("sell"));
             }
         }},
        {"one plan",
         "GET",
         "user/plan/fetch?id=2",
         {},
         Auth::valid,
         200,
         Shape::data,
         [](const json& d, auto&) { EXPECT_EQ(d["id"], 2); }},
        {"an unknown plan",
         "GET",
         "user/plan/fetch?id=99",
         {},
         Auth::valid,
         xb ? 400 : 500,
         Shape::business,
         [](const json& m, auto&) { EXPECT_EQ(m, "订阅计划不存在"); }},
        {"plans, no credential",
         "GET",
         "user/plan/fetch",
         {},
         Auth::none,
         403,
         Shape::business,
         [](const json& m, auto&) { EXPECT_EQ(m, "未登录或登陆已过期"); }},
        {"coupon", "POST", "user/coupon/check", "code=SAVE10&plan_id=1", Auth::valid, 200, Shape::data,
         [flag](const json& d, auto&) {
             // The two limits may be null, which stands for a coupon without that restriction; the
             // YEARLY15 row below shows a filled one.
             expectTypes(d,
                         {{"id", "int"},
                          {"code", "string"},
                          {"type", "int"},
                          {"value", "int"},
                          {"show", flag},
                          {"limit_plan_ids", "array|null"},
                          {"limit_period", "array|null"},
                          {"started_at", "int"},
                          {"ended_at", "int"}},
                         "coupon");
             EXPECT_EQ(d["type"], 2);
             EXPECT_EQ(d["value"], 10);
         }},
        {"coupon, no code", "POST", "user/coupon/check", "code=+&plan_id=1", Auth::valid, xb ? 422 : 500,
         Shape::business, [](const json& m, auto&) { EXPECT_EQ(m, "优惠券不能为空"); }},
        {"coupon, unknown code", "POST", "user/coupon/check", "code=NOPE", Auth::valid, xb ? 400 : 500, Shape::business,
         [](const json& m, auto&) { EXPECT_EQ(m, "优惠券无效"); }},
        // Only XBoard checks the period here.
        {"coupon, another period", "POST", "user/coupon/check", "code=YEARLY15&plan_id=1&period=month_price",
         Auth::valid, xb ? 400 : 200, xb ? Shape::business : Shape::data,
         [xb](const json& v, auto&) {
             // The value differs in kind between the flavours: with Shape::business payload()
             // hands over the message text, with Shape::data the coupon object. The shape in the
             // row and this branch have to be changed together.
             if (xb) {
                 EXPECT_EQ(v, "此优惠券无法用于该付款周期");
             } else {
                 // The coupon is accepted for month_price although it is limited to year_price, so
                 // here the caller learns of the restriction from this list alone.
                 EXPECT_EQ(v["limit_period"], json::array({"year_price"}));
             }
         }},
        {"payment methods",
         "GET",
         "user/order/getPaymentMethod",
         {},
         Auth::valid,
         200,
         Shape::data,
         [](const json& d, auto&) {
             // Fatal because d[1] is read further down, and indexing a const JSON array past its
             // end is undefined.
             ASSERT_EQ(d.size(), 2u);
             for (const json& m : d) {
                 // The exact count complements expectTypes, which would let an additional field
                 // pass.
                 EXPECT_EQ(m.size(), 6u) << json_text::dump(m);
                 expectTypes(m,
                             {{"id", "int"},
                              {"name", "string"},
                              {"payment", "string"},
                              {"icon", "string|null"},
                              {"handling_fee_fixed", "int|null"},
                              {"handling_fee_percent", "string|null"}},
                             "method");
             }
             // The percentage is text with two decimals, not a number. The checkout test below
             // works with the same 2.50 percent as 25 / 1000.
             EXPECT_EQ(d[1]["handling_fee_percent"], "2.50");
         }},
        {"order, no period", "POST", "user/order/save", "plan_id=1", Auth::valid, 422, Shape::validation,
         [](const json& b, auto&) {
             // The nested braces build {"period": ["..."]}: a list holding one pair turns into an
             // object, and the inner list of one string stays an array, as the panel sends a list
             // of messages per field.
             EXPECT_EQ(b["errors"], json({{"period", {"套餐周期不能为空"}}}));
         }},
        {"order, a period of the new names", "POST", "user/order/save", "plan_id=1&period=monthly", Auth::valid, 422,
         Shape::validation,
         [](const json& b, auto&) {
             // "monthly" is refused in all three flavours, so an order has to name its period in
             // the month_price style, even on XBoard, whose stored plans use the new names.
             EXPECT_EQ(b["errors"], json({{"period", {"套餐周期参数有误"}}}));
         }},
        {"order, an unknown plan", "POST", "user/order/save", "plan_id=99&period=month_price", Auth::valid,
         xb ? 422 : 500, xb ? Shape::validation : Shape::business,
         [xb](const json& v, auto&) {
             if (xb) {
                 // The reply carries the bare rule key instead of a translated sentence, and the
                 // test pins it in that form.
                 EXPECT_EQ(v["errors"], json({{"plan_id", {"validation.exists"}}}));
             } else {
                 EXPECT_EQ(v, "订阅计划不存在");
             }
         }},
        {"order, a period the plan does not sell", "POST", "user/order/save", "plan_id=1&period=two_year_price",
         Auth::valid, xb ? 400 : 500, Shape::business,
         [](const json& m, auto&) { EXPECT_EQ(m, "该订阅周期无法进行购买，请选择其它周期"); }},
        {"order", "POST", "user/order/save", "plan_id=1&period=month_price&coupon_code=MINUS5", Auth::valid, 200,
         Shape::data,
         [trade](const json& d, auto&) {
             // Checked first because get<std::string>() throws on another type. The number taken
             // here feeds the later rows that say "$TRADE"; without it they would ask about an
             // empty trade number.
             ASSERT_TRUE(d.is_string());
             *trade = QString::fromStdString(d.get<std::string>());
             // Both ends of the pattern are anchored, so 24 or 26 digits fail as well as a letter.
             EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]{25}$")).match(*trade).hasMatch())
                 << json_text::dump(d);
         }},
        {"a second order while one is pending", "POST", "user/order/save", "plan_id=2&period=onetime_price",
         Auth::valid, xb ? 400 : 500, Shape::business,
         [](const json& m, auto&) { EXPECT_EQ(m, "您有未付款或开通中的订单，请稍后再试或将其取消"); }},
        {"orders",
         "GET",
         "user/order/fetch",
         {},
         Auth::valid,
         200,
         Shape::data,
         [xb](const json& d, auto&) {
             // Exactly one: the refused orders above, and the second one tried while this was
             // pending, must leave nothing behind. It also guards the d[0] that follows.
             ASSERT_EQ(d.size(), 1u);
             const json& o = d[0];
             expectTypes(o,
                         {{"plan_id", "int"},
                          {"type", "int"},
                          {"period", "string"},
                          {"trade_no", "string"},
                          {"total_amount", "int"},
                          {"discount_amount", "int"},
                          {"balance_amount", "null"},
                          {"status", "int"},
                          {"plan", "object"},
                          {"created_at", "int"}},
                         "order");
             // Hidden in the list only; the detail row below expects both ids in all flavours.
             EXPECT_EQ(o.contains("id"), xb) << "V2Board hides the ids in the list";
             EXPECT_EQ(o.contains("user_id"), xb);
             // XBoard's order casts its float price (19.90 yuan x 100) to an integer: 1989 fen.
             EXPECT_EQ(o["total_amount"], (xb ? 1989 : 1990) - 500);
             // Status 0 is an order still waiting for its payment. The total checked just above is
             // what MINUS5 leaves after taking 500: 1490, or 1489 on XBoard.
             EXPECT_EQ(o["status"], 0);
         }},
        {"orders of a status",
         "GET",
         "user/order/fetch?status=3",
         {},
         Auth::valid,
         200,
         Shape::data,
         [](const json& d, auto&) { EXPECT_TRUE(d.is_array() && d.empty()); }},
        {"orders, a status that is not a number",
         "GET",
         "user/order/fetch?status=x",
         {},
         Auth::valid,
         xb ? 422 : 200,
         xb ? Shape::validation : Shape::data,
         [xb](const json& v, auto&) {
             if (xb) {
                 // "x" breaks two rules and both are reported, in this order. The other flavours
                 // do not validate the filter; it simply matches no order.
                 EXPECT_EQ(v["errors"], json({{"status", {"validation.integer", "validation.in"}}}));
             } else {
                 EXPECT_TRUE(v.is_array() && v.empty());
             }
         }},
        {"order detail",
         "GET",
         "user/order/detail?trade_no=$TRADE",
         {},
         Auth::valid,
         200,
         Shape::data,
         [xb](const json& d, auto&) {
             expectTypes(d,
                         {{"id", "int"},
                          {"user_id", "int"},
                          {"trade_no", "string"},
                          {"total_amount", "int"},
                          {"plan", "object"},
                          {"try_out_plan_id", "int"}},
                         "detail");
             // The key has to be absent, not null, in the flavours other than XBoard.
             EXPECT_EQ(d.contains("payment"), xb);
         }},
        {"order detail, unknown",
         "GET",
         "user/order/detail?trade_no=1",
         {},
         Auth::valid,
         xb ? 400 : 500,
         Shape::business,
         [](const json& m, auto&) { EXPECT_EQ(m, "订单不存在或已支付"); }},
        {"order status",
         "GET",
         "user/order/check?trade_no=$TRADE",
         {},
         Auth::valid,
         200,
         Shape::data,
         [](const json& d, auto&) { EXPECT_EQ(d, 0); }},
        {"order status, unknown",
         "GET",
         "user/order/check?trade_no=1",
         {},
         Auth::valid,
         xb ? 400 : 500,
         Shape::business,
         [](const json& m, auto&) { EXPECT_EQ(m, "订单不存在"); }},
        {"checkout, unknown method", "POST", "user/order/checkout", "trade_no=$TRADE&method=9", Auth::valid,
         xb ? 400 : 500, Shape::business, [](const json& m, auto&) { EXPECT_EQ(m, "支付方式不可用"); }},
        {"cancel, no trade number", "POST", "user/order/cancel", "trade_no=", Auth::valid, xb ? 422 : 500,
         Shape::business, [](const json& m, auto&) { EXPECT_EQ(m, "参数错误"); }},
        {"cancel, unknown", "POST", "user/order/cancel", "trade_no=1", Auth::valid, xb ? 400 : 500, Shape::business,
         [](const json& m, auto&) { EXPECT_EQ(m, "订单不存在"); }},
        {"cancel", "POST", "user/order/cancel", "trade_no=$TRADE", Auth::valid, 200, Shape::data,
         [](const json& d, auto&) { EXPECT_EQ(d, true); }},
        {"cancel again", "POST", "user/order/cancel", "trade_no=$TRADE", Auth::valid, xb ? 400 : 500, Shape::business,
         [](const json& m, auto&) { EXPECT_EQ(m, "只可以取消待支付订单"); }},
        {"checkout of a cancelled order", "POST", "user/order/checkout", "trade_no=$TRADE&method=1", Auth::valid,
         xb ? 400 : 500, Shape::business, [](const json& m, auto&) { EXPECT_EQ(m, "订单不存在或已支付"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply r = runWithTrade(c);
        // Fatal for the whole table, unlike a failure inside a check: once a request has gone
        // differently, the state that the later rows build on is wrong too. The raw reply is
        // printed because it names the reason.
        ASSERT_EQ(r.status, c.status) << r.raw.toStdString();
        // payload() reads the body with value(), which throws on anything but an object, so a body
        // that is not JSON has to stop the test here.
        ASSERT_FALSE(r.body.is_discarded()) << r.raw.toStdString();
        // payload() checks the envelope and returns the part that the shape stands for. Each row
        // of this table needs a check function, since calling an empty std::function throws.
        c.check(payload(r, c.shape, xb), m_sim);
    }
}

// Follows one user through two orders. The first is paid on the gateway's page and gives the plan;
// the second renews that plan out of the balance. The second order counts as a renewal only
// because the first was completed.
TEST_P(CommerceShapes, CheckoutAndThePaymentThatCompletesIt) {
    // A reference into the simulator's own state, so the assertions further down see what the
    // requests changed. Reseeding in between would break that assumption.
    testbed::PanelUser& user = m_sim.demoUser();
    // Cleared so that the plan and the traffic found after the payment can only come from that
    // payment, and so that the order is a first purchase and not a renewal.
    user.planId = 0;
    user.transferEnable = 0;
    // The status and shape in a Case are compared by the table loop, not by run(). Cases sent
    // directly, as here, need their own assertions and may leave the check empty.
    const Case save{"", "POST", "user/order/save", "plan_id=1&period=quarter_price", Auth::valid, 200, Shape::data, {}};
    m_trade = QString::fromStdString(payload(runWithTrade(save), Shape::data, xboard()).get<std::string>());

    // The card method: a fee on the order, and the gateway's page without any envelope.
    const Reply checkout = runWithTrade(
        {"", "POST", "user/order/checkout", "trade_no=$TRADE&method=2", Auth::valid, 200, Shape::data, {}});
    ASSERT_EQ(checkout.status, 200);
    // Just "type" and "data" in all flavours. payload() cannot be used for this reply, since its
    // data shape expects four keys on XBoard and one elsewhere.
    EXPECT_EQ(checkout.body.size(), 2u) << checkout.raw.toStdString();
    EXPECT_EQ(checkout.body["type"], 1);
    const QString page = QString::fromStdString(checkout.body["data"].get<std::string>());
    EXPECT_EQ(page, m_sim.baseUrl() + QStringLiteral("/pay/") + m_trade);
    // The fee is 2.50 percent of 5400 plus a fixed 30: 5400 * 25 = 135000, / 1000 = 135, + 30 =
    // 165. The multiplication has to come first, because 25 / 1000 is 0 in integers.
    EXPECT_EQ(*m_sim.state().order(m_trade)->handlingAmount, 5400 * 25 / 1000 + 30);
    // Searched in the raw bytes because parsing turns "\/" back into "/".
    EXPECT_TRUE(checkout.raw.contains("\\/pay\\/")) << "written as PHP writes it";

    // The user pays on that page: the order is completed and the plan is the user's.
    EXPECT_EQ(call(page, "GET").status, 200);
    // The gateway's side takes no credential: the page is called without an Authorization header,
    // unlike the panel's own paths.
    EXPECT_EQ(call(page + QStringLiteral("/complete"), "GET").status, 200);
    EXPECT_EQ(call(page + QStringLiteral("/complete"), "GET").status, 409) << "paid only once";
    const Reply status =
        runWithTrade({"", "GET", "user/order/check?trade_no=$TRADE", {}, Auth::valid, 200, Shape::data, {}});
    // 3 is the completed state, where the unpaid order of the table above answered 0.
    EXPECT_EQ(payload(status, Shape::data, xboard()), 3);
    EXPECT_EQ(user.planId, 1);
    // 100 GiB in bytes, 107374182400. The LL keeps the product out of 32-bit int, which it would
    // overflow.
    EXPECT_EQ(user.transferEnable, 100LL * 1024 * 1024 * 1024);
    ASSERT_TRUE(user.expiredAt.has_value());
    // Three calendar months counted from now, not a fixed number of days. The minute of tolerance
    // covers the time between the payment and this line.
    EXPECT_NEAR(double(*user.expiredAt), double(QDateTime::currentDateTime().addMonths(3).toSecsSinceEpoch()), 60.0);

    // A renewal paid by the balance: the total is 0, so the order is paid at checkout.
    user.balance = 100000;
    // The balance has to be in place before the order is saved, since saving already sets the part
    // that it covers: balanceAmount is checked below before any checkout.
    const Case renew{"", "POST", "user/order/save", "plan_id=1&period=month_price", Auth::valid, 200, Shape::data, {}};
    m_trade = QString::fromStdString(payload(runWithTrade(renew), Shape::data, xboard()).get<std::string>());
    const qint64 price = xboard() ? 1989 : 1990;  // XBoard's order: its float price cast down
    EXPECT_EQ(m_sim.state().order(m_trade)->balanceAmount, price);
    EXPECT_EQ(m_sim.state().order(m_trade)->type, 2);
    // Copied now because user is a reference, and the checkout moves the expiry in place.
    const qint64 before = *user.expiredAt;
    const Reply paid = runWithTrade(
        {"", "POST", "user/order/checkout", "trade_no=$TRADE&method=1", Auth::valid, 200, Shape::data, {}});
    // Type -1 with true says that nothing is left to pay, where the card method gave type 1 and an
    // address. The method in the request is sent all the same.
    EXPECT_EQ(paid.body, json({{"type", -1}, {"data", true}}));
    EXPECT_EQ(m_sim.state().order(m_trade)->status, 3);
    // 98010 is left, or 98011 on XBoard with its price of 1989.
    EXPECT_EQ(user.balance, 100000 - price);
    EXPECT_GT(*user.expiredAt, before) << "a renewal adds to what is left";
}

// A derived fixture is a suite of its own: the instantiation of PanelShapes does not cover it. The
// flavour's name becomes part of the test name, so it has to be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Flavours, CommerceShapes,
                         ::testing::Values(PanelFlavour::V2Board, PanelFlavour::XBoard, PanelFlavour::XiaoV2Board),
                         [](const auto& testCase) { return testbed::flavourName(testCase.param).toStdString(); });

}  // namespace
