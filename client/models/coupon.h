#pragma once
// A validated coupon: type 1 takes a fixed amount in fen off, any other type a percentage.
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

struct CouponData {
    qint64 type = 1;
    std::optional<qint64> value;
    std::optional<QStringList> limitPeriod;  // price keys such as "month_price"

    // Throws std::runtime_error when "type" is not an integer or "value" not a number.
    static CouponData fromJson(const nlohmann::ordered_json& map);

    qint64 discountAmount(qint64 amountFen) const;
};
