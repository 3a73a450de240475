/*
 * Reads a coupon and works out its effect on an order. The discount and the total both start from
 * the unrounded exactDiscount, so neither inherits the other's rounding.
 */
#include "models/coupon.h"

#include "models/json_readers.h"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <cmath>
#include <stdexcept>

using namespace json_readers;

CouponData CouponData::fromJson(const nlohmann::ordered_json& map) {
    CouponData c;
    if (const Json* type = member(map, "type")) {
        if (!type->is_number_integer()) throw std::runtime_error("coupon \"type\" is not an integer");
        c.type = type->get<std::int64_t>();
    }
    if (const Json* value = member(map, "value")) {
        if (!value->is_number()) throw std::runtime_error("coupon \"value\" is not a number");
        // amount cuts a fraction toward zero, so 15.9 becomes 15, and gives nothing for a number
        // outside its range, which is refused below.
        c.value = amount(value);
        if (!c.value) throw std::runtime_error("coupon \"value\" is out of range");
    }
    // Anything but a list leaves limitPeriod unset, which stays distinct from an empty list.
    if (const Json* limit = member(map, "limit_period"); limit && limit->is_array()) {
        QStringList keys;
        for (const auto& element : *limit) keys << text(element.is_null() ? nullptr : &element);
        c.limitPeriod = keys;
    }
    return c;
}

double CouponData::exactDiscount(qint64 amountFen) const {
    if (!value) return 0;
    const double amount = double(amountFen);
    // The panel's own order of operations: the percentage first, as a fraction.
    const double off = type == 1 ? double(*value) : amount * (double(*value) / 100.0);
    // The cap keeps the total from falling below zero: a fixed 500 off an amount of 300 takes off
    // 300.
    return std::min(off, amount);
}

qint64 CouponData::discountAmount(qint64 amountFen) const { return std::llround(exactDiscount(amountFen)); }

qint64 CouponData::totalAfter(qint64 amountFen) const {
    return std::llround(double(amountFen) - exactDiscount(amountFen));
}
