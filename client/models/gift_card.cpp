/*
 * Reads what a redeemed card granted from either of two reply shapes into one struct, whose xboard
 * flag tells which group of fields was filled. The older route throws on a type it cannot read,
 * while the other takes missing or unusable rewards as none.
 */
#include "models/gift_card.h"

#include "models/json_readers.h"

#include <nlohmann/json.hpp>
#include <cmath>
#include <stdexcept>

using Json = nlohmann::ordered_json;
using json_readers::member;

namespace {

// A JSON number above 0 (booleans are not numbers).
std::optional<double> positive(const Json& map, const char* key) {
    const Json* v = member(map, key);
    if (!v || !v->is_number()) return std::nullopt;
    const double d = v->get<double>();
    return d > 0 ? std::optional<double>(d) : std::nullopt;
}

}  // namespace

GiftCardGrant GiftCardGrant::fromOlderRoute(const std::optional<Json>& data, const Json& body) {
    GiftCardGrant g;
    const Json& source = data && data->is_object() ? *data : body;
    const Json* typeValue = member(source, "type");
    const Json* value = member(source, "value");
    if (typeValue && !typeValue->is_number()) throw std::runtime_error("the gift card's type is not a number");
    if (typeValue) g.type = static_cast<qint64>(std::trunc(typeValue->get<double>()));
    // The text keeps the value's JSON form while the number is cut: 12.5 gives "12.5" and 12. The
    // text "12" gives a valueNumber of 0.
    g.valueText = json_readers::text(value);
    g.valueNumber = value && value->is_number() ? std::trunc(value->get<double>()) : 0.0;
    return g;
}

GiftCardGrant GiftCardGrant::fromXBoard(const std::optional<Json>& data) {
    GiftCardGrant g;
    // Set before the early return, so a reply without rewards is still marked.
    g.xboard = true;
    const Json* rewards = data ? member(*data, "rewards") : nullptr;
    if (!rewards || !rewards->is_object()) return g;
    const Json* planId = member(*rewards, "plan_id");
    // A plan_id of 0 counts as no plan. With a plan whose days are missing, planDays is set but
    // empty, so its presence and not its text shows that a plan was granted.
    if (planId && !(planId->is_number() && planId->get<double>() == 0.0))
        g.planDays = json_readers::text(member(*rewards, "plan_validity_days"));
    g.balance = positive(*rewards, "balance");
    g.deviceLimit = positive(*rewards, "device_limit");
    g.expireDays = positive(*rewards, "expire_days");
    g.transferEnable = positive(*rewards, "transfer_enable");
    const Json* reset = member(*rewards, "reset_package");
    // True and the number 1 both count; the text "1" does not.
    g.resetPackage =
        reset && ((reset->is_boolean() && reset->get<bool>()) || (reset->is_number() && reset->get<double>() == 1.0));
    return g;
}
