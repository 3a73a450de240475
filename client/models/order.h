#pragma once
// The cost breakdown of an order just created, in fen.
#include <QString>
#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <optional>

struct OrderDetail {
    std::optional<qint64> totalAmount;
    std::optional<qint64> balanceAmount;
    std::optional<qint64> surplusAmount;
    std::optional<qint64> refundAmount;
    std::optional<qint64> bounus;  // the panel's own spelling
    std::optional<qint64> getAmount;

    static OrderDetail fromJson(const nlohmann::ordered_json& map);
};

// What the orders list and the order detail read of a panel order.
namespace order_fields {

// A whole number: integers, reals cut toward zero, numeric texts; 0 when absent or unreadable.
qint64 whole(const nlohmann::ordered_json& record, const char* key);
// Any value as text ("" when absent); a 25-digit trade number stays exact.
QString text(const nlohmann::ordered_json& record, const char* key);

}  // namespace order_fields
