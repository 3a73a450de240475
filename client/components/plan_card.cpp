/*
 * Prices are looked up and compared through one fixed table that pairs each period's label and
 * price key with a pointer to the plan's price member. cardPrice walks it to count the offered
 * periods and pick the cheapest; buttonText then turns that count and choice into text. Amounts
 * stay in whole fen until formatPriceCny formats them.
 */
#include "components/plan_card.h"

#include "models/display_format.h"
#include "services/i18n.h"

namespace plan_card {

QString formatPriceCny(qint64 fen) { return display_format::yuanCompact(fen); }

const std::array<Period, 7>& periods() {
    static const std::array<Period, 7> table = {{
        {"purchase.monthly", "month_price", &PlanData::monthPrice},
        {"purchase.quarterly", "quarter_price", &PlanData::quarterPrice},
        {"purchase.half_yearly", "half_year_price", &PlanData::halfYearPrice},
        {"purchase.yearly", "year_price", &PlanData::yearPrice},
        {"purchase.two_years", "two_year_price", &PlanData::twoYearPrice},
        {"purchase.three_years", "three_year_price", &PlanData::threeYearPrice},
        {"purchase.one_time", "onetime_price", &PlanData::onetimePrice},
    }};
    return table;
}

std::optional<qint64> priceOf(const PlanData& plan, const QString& periodKey) {
    for (const Period& p : periods()) {
        if (periodKey == QLatin1String(p.periodKey)) return plan.*(p.price);
    }
    // This price has no row in the periods table, so cardPrice can neither count nor choose it;
    // only a lookup by key finds it.
    if (periodKey == QLatin1String("reset_price")) return plan.resetPrice;
    return std::nullopt;
}

QString periodLabel(const QString& period) {
    static const std::pair<const char*, const char*> table[] = {
        {"month_price", "purchase.monthly"},
        {"quarter_price", "purchase.quarterly"},
        {"half_year_price", "purchase.half_yearly"},
        {"year_price", "purchase.yearly"},
        {"two_year_price", "purchase.two_years"},
        {"three_year_price", "purchase.three_years"},
        {"onetime_price", "purchase.one_time"},
        {"reset_price", "purchase.reset_traffic"},
        {"deposit", "purchase.deposit"},
    };
    for (const auto& [key, label] : table) {
        if (period == QLatin1String(key)) return i18n::tr(QString::fromLatin1(label));
    }
    return period;
}

QString CardPrice::buttonText() const {
    if (!chosen) return {};
    const QString price = formatPriceCny(chosen->priceFen);
    // Equal prices still count separately, so two periods at the same price give the "from" text.
    if (offeredCount == 1) return price;
    return i18n::tr(QStringLiteral("purchase.from_price"), {price});
}

CardPrice cardPrice(const PlanData& plan) {
    CardPrice out;
    for (const Period& p : periods()) {
        // A missing price counts as 0 and is skipped like a zero or negative one. With month 1000,
        // quarter absent and year 1000, the count ends at 2 and the monthly offer stays chosen.
        const qint64 fen = (plan.*(p.price)).value_or(0);
        if (fen <= 0) continue;
        ++out.offeredCount;
        // Only a strictly lower price replaces the choice, so the earlier period wins a tie.
        if (!out.chosen || fen < out.chosen->priceFen)
            out.chosen = Offer{QString::fromLatin1(p.labelKey), QString::fromLatin1(p.periodKey), fen};
    }
    return out;
}

}  // namespace plan_card
