// Money as the commerce screens write it, and the price a plan card offers.
#include "components/plan_card.h"
#include "models/display_format.h"
#include "screens/dash/purchase/purchase_page.h"
#include "services/i18n.h"

#include <gtest/gtest.h>

namespace {

TEST(MoneyText, FormatPriceCnyAndTheTwoDecimalForm) {
    const struct {
        qint64 fen;
        const char* compact;
        const char* twoDecimals;
    } cases[] = {
        {1000, "¥10", "¥10.00"},
        {1050, "¥10.50", "¥10.50"},
        {1999, "¥19.99", "¥19.99"},
        {5, "¥0.05", "¥0.05"},
        {0, "¥0", "¥0.00"},
        {120000, "¥1200", "¥1200.00"},
        {-150, "¥-1.50", "¥-1.50"},
        {-50, "¥-0.50", "¥-0.50"},
        {-200, "¥-2", "¥-2.00"},
        {1, "¥0.01", "¥0.01"},
        {10, "¥0.10", "¥0.10"},
        {100, "¥1", "¥1.00"},
        {12345, "¥123.45", "¥123.45"},
        // Far beyond what a double holds exactly: the digits still come from the integer.
        {900719925474099317LL, "¥9007199254740993.17", "¥9007199254740993.17"},
        {std::numeric_limits<qint64>::min(), "¥-92233720368547758.08", "¥-92233720368547758.08"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plan_card::formatPriceCny(c.fen), QString::fromUtf8(c.compact)) << c.fen;
        EXPECT_EQ(display_format::yuanTwoDecimals(c.fen), QString::fromUtf8(c.twoDecimals)) << c.fen;
    }
}

PlanData planWith(std::initializer_list<std::pair<std::optional<qint64> PlanData::*, qint64>> prices) {
    PlanData p;
    p.id = 7;
    for (const auto& [field, fen] : prices) p.*field = fen;
    return p;
}

TEST(PlanCardPrice, CheapestOfferedPeriodAndTheButtonText) {
    i18n::Translator::instance().setLocale(QStringLiteral("en"));
    const QString from10 = i18n::tr(QStringLiteral("purchase.from_price"), {QStringLiteral("¥10")});
    const struct {
        const char* name;
        PlanData plan;
        bool free;
        const char* periodKey;
        qint64 price;
        QString button;
    } cases[] = {
        {"nothing priced", planWith({}), true, "", 0, {}},
        {"a monthly price of 0", planWith({{&PlanData::monthPrice, 0}}), true, "", 0, {}},
        {"only a reset price", planWith({{&PlanData::resetPrice, 500}}), true, "", 0, {}},
        {"one price", planWith({{&PlanData::quarterPrice, 5400}}), false, "quarter_price", 5400, QStringLiteral("¥54")},
        {"a tie: the earlier period wins", planWith({{&PlanData::monthPrice, 1000}, {&PlanData::yearPrice, 1000}}),
         false, "month_price", 1000, from10},
        {"cheapest later in the table",
         planWith({{&PlanData::monthPrice, 1990}, {&PlanData::yearPrice, 1000}, {&PlanData::onetimePrice, 1500}}),
         false, "year_price", 1000, from10},
        {"a zero price is not offered", planWith({{&PlanData::monthPrice, 0}, {&PlanData::onetimePrice, 1050}}), false,
         "onetime_price", 1050, QStringLiteral("¥10.50")},
        {"negative prices are not offered", planWith({{&PlanData::monthPrice, -5}, {&PlanData::twoYearPrice, 99}}),
         false, "two_year_price", 99, QStringLiteral("¥0.99")},
    };
    for (const auto& c : cases) {
        const plan_card::CardPrice price = plan_card::cardPrice(c.plan);
        EXPECT_EQ(price.free(), c.free) << c.name;
        EXPECT_EQ(price.buttonText(), c.button) << c.name;
        if (!c.free) {
            EXPECT_EQ(price.chosen->periodKey, QString::fromLatin1(c.periodKey)) << c.name;
            EXPECT_EQ(price.chosen->priceFen, c.price) << c.name;
        }
    }
    i18n::Translator::instance().setLocale(i18n::Translator::fallbackLocale());
}

TEST(PlanCardPrice, TrafficPacksHaveNoRecurringPrice) {
    const struct {
        const char* name;
        PlanData plan;
        bool pack;
    } cases[] = {
        {"one-time only", planWith({{&PlanData::onetimePrice, 1500}}), true},
        {"one-time and reset", planWith({{&PlanData::onetimePrice, 1500}, {&PlanData::resetPrice, 100}}), true},
        {"no price at all", planWith({}), true},
        {"a monthly price of 0 is present", planWith({{&PlanData::monthPrice, 0}}), false},
        {"three years only", planWith({{&PlanData::threeYearPrice, 30000}}), false},
    };
    for (const auto& c : cases) EXPECT_EQ(purchase_page::isTrafficPack(c.plan), c.pack) << c.name;
}

}  // namespace
