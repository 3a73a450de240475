#include "models/coupon.h"

#include "models/json_readers.h"

#include <nlohmann/json.hpp>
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
        c.value = amount(value);
        if (!c.value) throw std::runtime_error("coupon \"value\" is out of range");
    }
    if (const Json* limit = member(map, "limit_period"); limit && limit->is_array()) {
        QStringList keys;
        for (const auto& element : *limit) keys << text(element.is_null() ? nullptr : &element);
        c.limitPeriod = keys;
    }
    return c;
}

qint64 CouponData::discountAmount(qint64 amountFen) const {
    if (!value) return 0;
    if (type == 1) return std::min(amountFen, *value);
    return divideBy100Rounded(amountFen * *value);
}
