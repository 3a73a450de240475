/*
 * Checks how the models turn a panel's JSON into typed values, and the sums they do on them. Each
 * case parses a literal, passes it to a model's fromJson and compares the fields, with nothing
 * shared between cases. The readers differ in strictness: subscriptions, plans and orders turn an
 * odd value into nothing or a default, while coupons and payments throw on certain wrong types.
 * Money is in whole fen, and the rounding depends on the step: prices read from a plan are cut,
 * discounts and fees are rounded.
 */
#include "models/coupon.h"
#include "models/json_text.h"
#include "models/order.h"
#include "models/payment.h"
#include "models/plan.h"
#include "models/traffic_utils.h"
#include "models/user_subscribe.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>

using Json = nlohmann::ordered_json;

namespace {

Json parse(const char* text) { return json_text::parse(text); }

}  // namespace

TEST(SubscribeData, LenientIntegerReader) {
    // One value per row in "u"; what SubscribeData::u reads (0 stands for nothing).
    struct Case {
        const char* json;
        qint64 u;
        std::optional<qint64> planId;
    };
    // Numbers are cut toward zero (-2.9 gives -2) and booleans count as 1 and 0. Text must be a
    // whole integer, though a sign and outer spaces may stand, so "12.5" gives nothing where the
    // number 12.5 would give 12. The two columns show what nothing becomes: 0 in u, an empty
    // optional in planId, which keeps a missing plan apart from the 0 read from false.
    const Case cases[] = {
        {R"({"u": 1024, "plan_id": 7})", 1024, 7},
        {R"({"u": "1024", "plan_id": " -7 "})", 1024, -7},
        {R"({"u": 512.9, "plan_id": -2.9})", 512, -2},
        {R"({"u": "12.5", "plan_id": "12.5"})", 0, std::nullopt},
        {R"({"u": true, "plan_id": false})", 1, 0},
        {R"({"u": null, "plan_id": null})", 0, std::nullopt},
        {R"({"u": [1], "plan_id": {"a": 1}})", 0, std::nullopt},
        {R"({"u": "", "plan_id": "+3"})", 0, 3},
        {R"({})", 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto s = SubscribeData::fromJson(parse(c.json));
        EXPECT_EQ(s.u, c.u);
        EXPECT_EQ(s.planId, c.planId);
    }
}

TEST(SubscribeData, FieldsAndComputedValues) {
    const auto s = SubscribeData::fromJson(parse(R"({
        "plan_id": "3", "token": "abc", "expired_at": 0, "u": "1024", "d": 512.9,
        "transfer_enable": 1000, "email": 42, "uuid": null, "subscribe_url": "https://x/s?token=abc",
        "reset_day": 2.0, "plan": {"id": 3, "name": "Pro", "content": "<p>x</p>"}, "unknown": 1})"));
    EXPECT_EQ(s.planId, 3);
    EXPECT_EQ(s.token, "abc");
    EXPECT_EQ(s.u, 1024);
    EXPECT_EQ(s.d, 512);
    EXPECT_EQ(s.email, "42");
    EXPECT_EQ(s.uuid, "");
    EXPECT_EQ(s.resetDay, 2);
    ASSERT_TRUE(s.plan);
    EXPECT_EQ(s.plan->name, "Pro");
    EXPECT_TRUE(s.isExpired()) << "an expiry of 0 lies in the past";
    // Used traffic is 1024 + 512 = 1536 of 1000, so the share stops at 1.0 and the remainder at 0
    // instead of -536.
    EXPECT_EQ(s.usagePercent(), 1.0);
    EXPECT_EQ(s.remainingTraffic(), 0);

    // A record with nothing set: a quota of 0 gives a share of 0.0, and no expiry means not
    // expired, unlike the expiry of 0 above.
    SubscribeData q;
    EXPECT_EQ(q.usagePercent(), 0.0);
    EXPECT_FALSE(q.isExpired());
    EXPECT_EQ(q.expiredAtFormatted(), std::nullopt);
    q.transferEnable = 4000;
    q.u = 1000;
    q.d = 1000;
    EXPECT_DOUBLE_EQ(q.usagePercent(), 0.5);
    EXPECT_EQ(q.remainingTraffic(), 2000);
    const QDateTime at(QDate(2027, 1, 5), QTime(21, 7, 3));
    q.expiredAt = at.toSecsSinceEpoch();
    EXPECT_EQ(q.expiredAtFormatted(), QStringLiteral("2027-01-05 21:07:03"));
    // The second of expiry itself still counts as valid; the record expires one second later.
    EXPECT_FALSE(q.isExpiredAt(at));
    EXPECT_TRUE(q.isExpiredAt(at.addSecs(1)));

    // A plan that is not an object is dropped, and a document that is not an object reads as an
    // empty record; neither throws.
    EXPECT_FALSE(SubscribeData::fromJson(parse(R"({"plan": "Pro"})")).plan);
    EXPECT_FALSE(SubscribeData::fromJson(parse(R"([1, 2])")).planId);
}

TEST(SubscribeData, TextReader) {
    // Values that are not text are kept in their JSON form, so 2.0 stays "2.0" and the list is
    // written without spaces.
    const auto s =
        SubscribeData::fromJson(parse(R"({"token": 2.5, "email": 2.0, "uuid": true, "subscribe_url": [1, "a"]})"));
    EXPECT_EQ(s.token, "2.5");
    EXPECT_EQ(s.email, "2.0");
    EXPECT_EQ(s.uuid, "true");
    EXPECT_EQ(s.subscribeUrl, R"([1,"a"])");
}

TEST(PlanData, PricesFromFenKeysElseYuanMap) {
    struct Case {
        const char* json;
        std::optional<qint64> month;
    };
    // A readable month_price wins over the map, so the first row gives 1000 and not 9900. When it
    // is missing, null or unreadable, prices.monthly is taken as yuan: "1.005" × 100 is just under
    // 100.5 and is cut to 100, and "-0.015" gives -1. Text must be a number to its end, so
    // "12.5yuan" gives no price, but spaces and an exponent are accepted.
    const Case cases[] = {
        {R"({"month_price": 1000, "prices": {"monthly": 99}})", 1000},
        {R"({"month_price": 1990})", 1990},
        // Floating-point fen (yuan × 100 on the panel) are cut to whole fen, as the panel's
        // order casts the same product: 19.90 yuan costs 1989 fen there.
        {R"({"month_price": 1989.9999999999998})", 1989},
        {R"({"month_price": 1000.0})", 1000},
        {R"({"month_price": 1989.4})", 1989},
        {R"({"month_price": 2.5})", 2},
        {R"({"month_price": -2.5})", -2},
        // Yuan: × 100 in floating point, cut the same way.
        {R"({"prices": {"monthly": 19.9}})", 1989},
        {R"({"month_price": null, "prices": {"monthly": "12.5"}})", 1250},
        {R"({"month_price": "abc", "prices": {"monthly": 12.5}})", 1250},
        {R"({"prices": {"monthly": 0.005}})", 0},
        {R"({"prices": {"monthly": "0.004"}})", 0},
        {R"({"prices": {"monthly": "1.005"}})", 100},
        {R"({"prices": {"monthly": "-0.015"}})", -1},
        {R"({"prices": {"monthly": 10}})", 1000},
        {R"({"prices": {"monthly": "1e1"}})", 1000},
        {R"({"prices": {"monthly": " 2.50 "}})", 250},
        {R"({"prices": {"monthly": "12.5yuan"}})", std::nullopt},
        {R"({"prices": {"monthly": true}})", std::nullopt},
        {R"({"prices": {"monthly": null}})", std::nullopt},
        {R"({"prices": [12.5]})", std::nullopt},
        {R"({"prices": "monthly"})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(PlanData::fromJson(parse(c.json)).monthPrice, c.month);
    }
}

TEST(PlanData, EveryPriceHasItsKeys) {
    const auto p = PlanData::fromJson(parse(R"({
        "id": "9", "name": "Basic", "transfer_enable": 100.7, "renew": true,
        "quarter_price": 300, "prices": {"half_yearly": 6, "yearly": 12, "two_yearly": 24,
        "three_yearly": 36, "onetime": 1.5, "reset_traffic": "0.99", "quarterly": 1}})"));
    EXPECT_EQ(p.id, 9);
    EXPECT_EQ(p.transferEnable, 100);
    EXPECT_EQ(p.renew, 1);
    EXPECT_EQ(p.monthPrice, std::nullopt);
    // Both forms are present for the quarter: the 300 fen win over the map's 1 yuan, which would
    // be 100.
    EXPECT_EQ(p.quarterPrice, 300);
    EXPECT_EQ(p.halfYearPrice, 600);
    EXPECT_EQ(p.yearPrice, 1200);
    EXPECT_EQ(p.twoYearPrice, 2400);
    EXPECT_EQ(p.threeYearPrice, 3600);
    EXPECT_EQ(p.onetimePrice, 150);
    EXPECT_EQ(p.resetPrice, 99);
}

TEST(OrderRecord, AmountReaderRefusesBooleans) {
    const auto o = OrderRecord::fromJson(parse(R"({"total_amount": "1999", "balance_amount": 5.9,
        "surplus_amount": true, "refund_amount": "1.5", "bounus": null, "get_amount": -3})"));
    EXPECT_EQ(o.totalAmount, 1999);
    EXPECT_EQ(o.balanceAmount, 5);
    // Unlike SubscribeData::u, which reads true as 1, an amount takes no boolean, so a flag can't
    // turn into one fen.
    EXPECT_EQ(o.surplusAmount, std::nullopt);
    EXPECT_EQ(o.refundAmount, std::nullopt);
    EXPECT_EQ(o.bounus, std::nullopt);
    EXPECT_EQ(o.getAmount, -3);
}

TEST(CouponData, ReadingAndDiscount) {
    const auto percent =
        CouponData::fromJson(parse(R"({"type": 2, "value": 15.9, "limit_period": ["month_price", 3]})"));
    EXPECT_EQ(percent.value, 15);
    EXPECT_EQ(percent.discountAmount(999), 150);  // 149.85
    ASSERT_TRUE(percent.limitPeriod);
    EXPECT_EQ(*percent.limitPeriod, (QStringList{"month_price", "3"}));
    const auto fixed = CouponData::fromJson(parse(R"({"type": null, "value": 2000, "limit_period": "x"})"));
    EXPECT_EQ(fixed.type, 1);
    // A fixed discount is capped at the order's amount, so the total ends at 0 and not below it.
    EXPECT_EQ(fixed.discountAmount(999), 999);
    EXPECT_EQ(fixed.discountAmount(3000), 2000);
    EXPECT_FALSE(fixed.limitPeriod);
    EXPECT_EQ(CouponData::fromJson(parse(R"({"type": 2})")).discountAmount(999), 0);
    CouponData half;
    half.type = 2;
    half.value = 50;
    // Both halves of 1.5 round up, so discount and total add up to 4 for an order of 3; the total
    // can't be had by subtracting the rounded discount.
    EXPECT_EQ(half.discountAmount(3), 2);  // 1.5 rounds away from zero
    EXPECT_EQ(half.totalAfter(3), 2);      // and so does what is left

    // The order's two amounts, each rounded on its own from the exact discount, as the panel
    // stores them: 15 % off 19.90 yuan, whose order base is 1989 fen on XBoard and 1990 on
    // V2Board.
    CouponData fifteen;
    fifteen.type = 2;
    fifteen.value = 15;
    const struct {
        qint64 base, discount, total;
    } orders[] = {{1989, 298, 1691}, {1990, 299, 1692}, {999, 150, 849}, {0, 0, 0}};
    // For 1990 the exact discount is 298.5 and the rest 1691.5, rounded to 299 and 1692, one fen
    // more than the base together. For 1989 they are 298.35 and 1690.65, giving 298 and 1691.
    for (const auto& o : orders) {
        EXPECT_EQ(fifteen.discountAmount(o.base), o.discount) << o.base;
        EXPECT_EQ(fifteen.totalAfter(o.base), o.total) << o.base;
    }
    EXPECT_EQ(fixed.totalAfter(999), 0);
    EXPECT_EQ(fixed.totalAfter(3000), 1000);

    // Type must be a JSON integer, so even 1.0 throws; value may have a fraction, as 15.9 above,
    // but may not be text or a boolean.
    for (const char* bad : {R"({"type": "1"})", R"({"type": 1.0})", R"({"value": "15"})", R"({"value": true})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(CouponData::fromJson(parse(bad)), std::runtime_error);
    }
}

TEST(PaymentData, ReadingAndFee) {
    const auto p = PaymentData::fromJson(parse(
        R"({"id": 4, "name": "Alipay", "icon": "a.png", "handling_fee_fixed": "1.5", "handling_fee_percent": 2.5})"));
    EXPECT_EQ(p.id, 4);
    // The percentage gives 25 and the fixed part, read from text, 1.5; they are added before the
    // one rounding.
    EXPECT_EQ(p.totalFee(1000), 27);  // 26.5 rounds up
    const auto none = PaymentData::fromJson(parse(R"({"id": null, "handling_fee_fixed": "x", "icon": null})"));
    EXPECT_EQ(none.id, 0);
    EXPECT_EQ(none.handlingFeeFixed, std::nullopt);
    EXPECT_EQ(none.totalFee(1000), 0);
    EXPECT_EQ(PaymentData::fromJson(parse(R"({"handling_fee_percent": 10})")).totalFee(1005), 101);

    for (const char* bad : {R"({"id": "4"})", R"({"id": 4.0})", R"({"icon": 1})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(PaymentData::fromJson(parse(bad)), std::runtime_error);
    }
}

TEST(TrafficUtils, FormatTraffic) {
    // Each unit is 1024 of the one before and TB is the last, so larger amounts keep growing in
    // TB. A negative amount is never scaled and stays in bytes.
    const std::pair<qint64, const char*> cases[] = {
        {0, "0.00 B"},
        {1023, "1023.00 B"},
        {1024, "1.00 KB"},
        {1536, "1.50 KB"},
        {5LL * 1024 * 1024 * 1024, "5.00 GB"},
        {2048LL * 1024 * 1024 * 1024 * 1024, "2048.00 TB"},
        {-5000, "-5000.00 B"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(traffic_utils::formatTraffic(bytes), QString::fromLatin1(text));
}
