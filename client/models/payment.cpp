/*
 * Reads a payment method from JSON, throwing on a badly typed id or icon, and computes its fee
 * from a percentage and a fixed part.
 */
#include "models/payment.h"

#include "models/json_readers.h"

#include <nlohmann/json.hpp>
#include <cmath>
#include <stdexcept>

using namespace json_readers;

PaymentData PaymentData::fromJson(const nlohmann::ordered_json& map) {
    PaymentData p;
    if (const Json* id = member(map, "id")) {
        // The check is on the JSON type, so 3.0 throws although its value is whole.
        if (!id->is_number_integer()) throw std::runtime_error("payment \"id\" is not an integer");
        p.id = id->get<std::int64_t>();
    }
    p.name = text(member(map, "name"));
    p.handlingFeeFixed = number(member(map, "handling_fee_fixed"));
    p.handlingFeePercent = number(member(map, "handling_fee_percent"));
    if (const Json* icon = member(map, "icon"); icon && !icon->is_string())
        throw std::runtime_error("payment \"icon\" is not a text");
    return p;
}

qint64 PaymentData::totalFee(qint64 amountFen) const {
    // Both parts are summed before the single rounding: 2.5 percent of 1000 fen plus 30 fixed
    // gives 55. An absent part adds nothing.
    const double fee =
        static_cast<double>(amountFen) * handlingFeePercent.value_or(0.0) / 100.0 + handlingFeeFixed.value_or(0.0);
    return static_cast<qint64>(std::round(fee));
}
