// The subscription card's rules: which state it shows, the usage colours, the reset and
// renew offers at their limits, the cheapest renewal, the tablet's day count, the ring.
#include "screens/dash/home/home_subscribe.h"

#include <gtest/gtest.h>

namespace {

using Card = HomeSubscribeCard;

// Checks the subscription card's rules as plain static calls, without a window or a connection.
// Tests that need a subscription take the baseline from subscription(), change the fields their
// case is about and compare the card's answer with a table. The rules that depend on time are
// given this fixed local moment as "now", and expiries are counted from it, so results do not
// depend on when the tests run.
const QDateTime kNow = QDateTime(QDate(2026, 1, 5), QTime(21, 0));

// The baseline is 200 of 1000 used, 30 days left and a renewable plan, so neither the reset nor
// the renew offer applies until a test changes it. Passing nullopt leaves out the id and the plan
// record together; a test that wants an id without its record resets plan afterwards.
SubscribeData subscription(std::optional<qint64> planId = 1) {
    SubscribeData s;
    s.planId = planId;
    s.transferEnable = 1000;
    s.u = 100;
    s.d = 100;
    s.expiredAt = kNow.toSecsSinceEpoch() + 30 * 86400;
    if (planId) {
        PlanData p;
        p.id = *planId;
        p.name = QStringLiteral("Standard");
        p.renew = 1;
        p.monthPrice = 1990;
        p.resetPrice = 500;
        s.plan = p;
    }
    return s;
}

// Unix seconds, the unit of expiredAt; a negative argument gives a moment already past.
qint64 ahead(qint64 seconds) { return kNow.toSecsSinceEpoch() + seconds; }

TEST(SubscriptionCard, StateIsLoadingThenErrorThenPlanOrNot) {
    SubscribeData withoutPlan = subscription(std::nullopt);
    withoutPlan.transferEnable = 1000;  // a quota and an expiry do not make a plan
    SubscribeData planIdOnly = subscription();
    // The id stays while its record goes: the id alone is enough for the plan state.
    planIdOnly.plan.reset();
    const struct {
        const char* name;
        bool loading;
        bool error;
        std::optional<SubscribeData> subscribe;
        Card::CardState expected;
    } cases[] = {
        {"first load", true, false, std::nullopt, Card::LoadingState},
        {"loading wins over an error", true, true, subscription(), Card::LoadingState},
        {"error", false, true, std::nullopt, Card::ErrorState},
        {"error wins over a plan", false, true, subscription(), Card::ErrorState},
        {"no plan id", false, false, withoutPlan, Card::NoPlanState},
        {"plan id without a plan record", false, false, planIdOnly, Card::PlanState},
        {"plan", false, false, subscription(), Card::PlanState},
    };
    for (const auto& c : cases) EXPECT_EQ(Card::stateOf(c.loading, c.error, c.subscribe), c.expected) << c.name;
}

TEST(SubscriptionCard, UsageColourAndPercent) {
    const struct {
        // The used part of the quota as a fraction. Both limits belong to the lower tone: 0.7 is
        // still primary and 0.9 still orange. The percentage is rounded, so 0.995 reads 100 before
        // the quota is used up and 0.004 reads 0.
        double share;
        Card::Tone tone;
        int percent;
    } cases[] = {
        {0.0, Card::PrimaryTone, 0},   {0.7, Card::PrimaryTone, 70}, {0.71, Card::OrangeTone, 71},
        {0.9, Card::OrangeTone, 90},   {0.91, Card::ErrorTone, 91},  {0.995, Card::ErrorTone, 100},
        {0.004, Card::PrimaryTone, 0}, {1.0, Card::ErrorTone, 100},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Card::usageToneOf(c.share), c.tone) << c.share;
        EXPECT_EQ(Card::percentOf(c.share), c.percent) << c.share;
    }
    SubscribeData noQuota = subscription();
    // With no quota there is nothing to divide by; 5 bytes used of 0 must give 0 and not infinity.
    noQuota.transferEnable = 0;
    noQuota.u = 5;
    EXPECT_EQ(noQuota.usagePercent(), 0.0);
}

TEST(SubscriptionCard, BadgeAndDateFollowTheExpiry) {
    SubscribeData pack = subscription();
    // A subscription with a plan but no expiry is what the card calls a traffic pack.
    pack.expiredAt.reset();
    SubscribeData ended = subscription();
    ended.expiredAt = ahead(-60);
    const SubscribeData running = subscription();
    const struct {
        const char* name;
        SubscribeData subscribe;
        const char* badge;
        Card::Tone tone;
        const char* dateKey;
        bool dated;
    } cases[] = {
        {"traffic pack", pack, "purchase.traffic_pack", Card::PrimaryTone, "home.unlimited", false},
        {"expired", ended, "traffic.expired", Card::ErrorTone, "home.expired_date", true},
        {"running", running, "home.active", Card::GreenTone, "home.expire_date", true},
    };
    for (const auto& c : cases) {
        const Card::Badge badge = Card::badgeOf(c.subscribe, kNow);
        EXPECT_EQ(badge.key, QString::fromLatin1(c.badge)) << c.name;
        EXPECT_EQ(badge.tone, c.tone) << c.name;
        const auto [key, date] = Card::compactDateOf(c.subscribe, kNow);
        EXPECT_EQ(key, QString::fromLatin1(c.dateKey)) << c.name;
        // The expected date comes from the subscription's own formatting, so the test holds in any
        // time zone. It is dereferenced only in dated rows, as the traffic pack has no expiry to
        // format.
        EXPECT_EQ(date, c.dated ? *c.subscribe.expiredAtFormatted() : QString()) << c.name;
    }
}

TEST(SubscriptionCard, ResetOfferFromNinetyFivePercentWithAPositivePrice) {
    const struct {
        const char* name;
        // Out of 10000, one unit is a hundredth of a percent, so 9499 tests the limit from just
        // below: 9500 / 10000 is exactly 0.95 and is offered.
        qint64 used;  // of 10000
        std::optional<qint64> resetPrice;
        bool shown;
    } cases[] = {
        {"95 % and 1 fen", 9500, 1, true}, {"just below 95 %", 9499, 500, false},         {"used up", 10000, 500, true},
        {"price 0", 9900, 0, false},       {"no reset price", 9900, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SubscribeData s = subscription();
        s.transferEnable = 10000;
        s.u = c.used;
        s.d = 0;
        s.plan->resetPrice = c.resetPrice;
        const auto offer = Card::resetOfferOf(s);
        EXPECT_EQ(offer.has_value(), c.shown) << c.name;
        if (offer) {
            EXPECT_EQ(*offer, (Card::Offer{QStringLiteral("reset_price"), *c.resetPrice})) << c.name;
        }
    }
    SubscribeData planIdOnly = subscription();
    planIdOnly.plan.reset();
    // The whole quota is used here, so the usage condition is met and the missing record alone
    // explains the refusal.
    planIdOnly.u = planIdOnly.transferEnable;
    EXPECT_FALSE(Card::resetOfferOf(planIdOnly)) << "no plan record, no reset";
}

TEST(SubscriptionCard, RenewOnlyInTheLastDayOfARenewablePlan) {
    const struct {
        const char* name;
        // Seconds from kNow; nullopt means no expiry. The window is open at its far end: 86340 s
        // ahead offers the renewal, 86400 s does not.
        std::optional<qint64> expiresIn;
        qint64 renew;
        bool withPlan;
        bool shown;
    } cases[] = {
        {"23 h 59 min ahead", 23 * 3600 + 59 * 60, 1, true, true},
        {"24 h 0 min ahead", 24 * 3600, 1, true, false},
        {"a minute ahead", 60, 1, true, true},
        {"renew 0 (or absent)", 3600, 0, true, false},
        {"expired", -60, 1, true, false},
        {"no expiry", std::nullopt, 1, true, false},
        {"no plan record", 3600, 1, false, false},
    };
    for (const auto& c : cases) {
        SubscribeData s = subscription();
        s.expiredAt = c.expiresIn ? std::optional<qint64>(ahead(*c.expiresIn)) : std::nullopt;
        // Must come before the plan is dropped below, since writing through an empty optional is
        // undefined.
        s.plan->renew = c.renew;
        if (!c.withPlan) s.plan.reset();
        EXPECT_EQ(Card::renewShownAt(s, kNow), c.shown) << c.name;
    }
}

TEST(SubscriptionCard, CheapestRenewalPeriod) {
    using Prices = std::vector<std::pair<std::optional<qint64> PlanData::*, qint64>>;
    // Each price is named by a pointer to its PlanData field, so a row sets just the fields it
    // lists and the others keep their defaults. The last row lists three years before two, yet two
    // years wins the tie: the order of periods is the card's own, not that of the table.
    const struct {
        const char* name;
        Prices prices;
        std::optional<Card::Offer> expected;
    } cases[] = {
        {"a longer period is cheapest",
         {{&PlanData::monthPrice, 3000}, {&PlanData::quarterPrice, 3000}, {&PlanData::yearPrice, 2500}},
         Card::Offer{QStringLiteral("year_price"), 2500}},
        {"a tie goes to the earlier period",
         {{&PlanData::monthPrice, 3000}, {&PlanData::quarterPrice, 3000}},
         Card::Offer{QStringLiteral("month_price"), 3000}},
        {"zero prices are not offers",
         {{&PlanData::monthPrice, 0}, {&PlanData::onetimePrice, 4000}},
         Card::Offer{QStringLiteral("onetime_price"), 4000}},
        {"every price absent or 0", {{&PlanData::monthPrice, 0}, {&PlanData::yearPrice, 0}}, std::nullopt},
        {"the reset price is no renewal", {{&PlanData::resetPrice, 1}}, std::nullopt},
        {"every period in its place",
         {{&PlanData::threeYearPrice, 900}, {&PlanData::twoYearPrice, 900}, {&PlanData::halfYearPrice, 901}},
         Card::Offer{QStringLiteral("two_year_price"), 900}},
    };
    for (const auto& c : cases) {
        PlanData plan;
        for (const auto& [member, fen] : c.prices) plan.*member = fen;
        EXPECT_EQ(Card::cheapestRenewalOf(plan), c.expected) << c.name;
    }
}

TEST(SubscriptionCard, TabletDayCountColoursAndWarning) {
    const struct {
        const char* name;
        // Days are whole days left, rounded down: 7 days 23 h is 687600 s, which over 86400 gives
        // 7. Up to 7 days the count is red with a warning, from 8 to 30 it is orange, and from 31
        // it has the primary tone.
        std::optional<qint64> expiresIn;
        const char* key;
        std::optional<qint64> days;
        Card::Tone tone;
        bool warning;
    } cases[] = {
        {"7 days 23 h", 7 * 86400 + 23 * 3600, "home.expire_date", 7, Card::ErrorTone, true},
        {"8 days", 8 * 86400, "home.expire_date", 8, Card::OrangeTone, false},
        {"30 days", 30 * 86400 + 60, "home.expire_date", 30, Card::OrangeTone, false},
        {"31 days", 31 * 86400, "home.expire_date", 31, Card::PrimaryTone, false},
        {"less than a day", 3600, "home.expire_date", 0, Card::ErrorTone, true},
        {"expired", -3600, "home.expired_date", std::nullopt, Card::ErrorTone, true},
        {"no expiry", std::nullopt, "home.unlimited", std::nullopt, Card::PrimaryTone, false},
    };
    for (const auto& c : cases) {
        SubscribeData s = subscription();
        s.expiredAt = c.expiresIn ? std::optional<qint64>(ahead(*c.expiresIn)) : std::nullopt;
        const Card::TabletExpiry e = Card::tabletExpiryOf(s, kNow);
        EXPECT_EQ(e.key, QString::fromLatin1(c.key)) << c.name;
        EXPECT_EQ(e.days, c.days) << c.name;
        // Without a day count there is no tone to compare, so the tone in the expired and
        // no-expiry rows is not asserted.
        if (c.days) {
            EXPECT_EQ(e.dayTone, c.tone) << c.name;
        }
        EXPECT_EQ(e.warning, c.warning) << c.name;
    }
    // The date alone, local time, month and day padded.
    SubscribeData s = subscription();
    // Built from local time and expected back in local time, so the day stays the 7th in any zone
    // even at 23:59.
    s.expiredAt = QDateTime(QDate(2026, 3, 7), QTime(23, 59)).toSecsSinceEpoch();
    EXPECT_EQ(Card::tabletExpiryOf(s, kNow).date, QStringLiteral("2026-03-07"));
}

TEST(SubscriptionCard, RingSide) {
    // The side is three quarters of the shorter edge, held between 60 and 130: 100 gives 75, 50
    // would give 37.5 and is raised to 60, and 400 would give 300 and is cut to 130. An empty area
    // still gets 60.
    const struct {
        qreal width, height, side;
    } cases[] = {{100, 300, 75}, {50, 300, 60}, {400, 400, 130}, {300, 100, 75}, {0, 0, 60}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(Card::ringSide(c.width, c.height), c.side) << c.width << "x" << c.height;
}

}  // namespace
