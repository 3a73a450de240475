#pragma once
// The cost breakdown of an order just created, in fen.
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
