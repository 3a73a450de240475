#pragma once
// A validated coupon: type 1 takes a fixed amount in fen off, any other type a percentage.
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <optional>

struct CouponData {
    qint64 type = 1;
    std::optional<qint64> value;
    std::optional<QStringList> limitPeriod;  // price keys such as "month_price"

    // Throws std::runtime_error when "type" is not an integer or "value" not a number.
    static CouponData fromJson(const nlohmann::ordered_json& map);

    // What the panel takes off an amount, as it stores it: a fixed value, or amount × (value /
    // 100) computed in floating point; never more than the amount; to the nearest fen,
    // halves away from zero.
    qint64 discountAmount(qint64 amountFen) const;
    // What the order then costs, as the panel stores it: the amount less the unrounded
    // discount, to the nearest fen, halves away from zero. The panel rounds the two on their
    // own, so 15 % off 1990 fen is 299 off and an order of 1692.
    qint64 totalAfter(qint64 amountFen) const;

private:
    double exactDiscount(qint64 amountFen) const;
};
