#pragma once
// The plan card's rules: the periods it may offer, the price its button shows, and the money
// format that the buy sheet, the payment step and the deposit sheet use for every amount.
#include "models/plan.h"

#include <QString>

#include <array>
#include <optional>

namespace plan_card {

// "¥" and the yuan value: whole yuan without decimals, otherwise exactly two decimals.
QString formatPriceCny(qint64 fen);

struct Period {
    const char* labelKey;   // "purchase.monthly", ...
    const char* periodKey;  // the panel's period name, sent as the order's "period"
    std::optional<qint64> PlanData::*price;
};

// The seven periods a card may offer, in the order it walks them (the reset price is never
// offered by a card).
const std::array<Period, 7>& periods();
// The price of any period key, "reset_price" included; nothing for an unknown key.
std::optional<qint64> priceOf(const PlanData& plan, const QString& periodKey);
// The translated label of a price key (an order's "period", the deposit's included), or the
// text itself when it is not one.
QString periodLabel(const QString& period);

struct Offer {
    QString labelKey;
    QString periodKey;
    qint64 priceFen = 0;
};

struct CardPrice {
    // The cheapest offered period (the earlier one on a tie); nothing when the plan is free.
    std::optional<Offer> chosen;
    int offeredCount = 0;

    bool free() const { return !chosen; }
    // The button's text in the current language: the price alone when one period is
    // offered, "from <price>" when several are; empty for a free plan.
    QString buttonText() const;
};

CardPrice cardPrice(const PlanData& plan);

}  // namespace plan_card
