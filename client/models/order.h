#pragma once
// A panel order as "user/order/detail" and "user/order/fetch" give it, amounts in fen: what
// the orders list, the order detail and the payment step read of it.
#include <QString>
#include <QtGlobal>

#include <nlohmann/json_fwd.hpp>

#include <optional>

struct OrderRecord {
    // The plan as the order carries it.
    struct Plan {
        QString name;
        qint64 transferEnable = 0;  // GB
        // The plan's price for the order's period, when the panel sent it as a number.
        std::optional<qint64> periodPrice;
        bool operator==(const Plan&) const = default;
    };

    QString tradeNo;  // a 25-digit trade number stays exact
    // 0 pending, 1 processing, 2 cancelled, 3 completed, 4 offset; 0 when unreadable.
    qint64 status = 0;
    QString period;        // "month_price" ... "reset_price", or "deposit"
    qint64 createdAt = 0;  // Unix seconds
    std::optional<qint64> totalAmount;
    std::optional<qint64> discountAmount;
    std::optional<qint64> balanceAmount;
    std::optional<qint64> surplusAmount;
    std::optional<qint64> refundAmount;
    std::optional<qint64> handlingAmount;  // the fee charged at checkout
    std::optional<qint64> bounus;          // a deposit's bonus, in the panel's own spelling
    std::optional<qint64> getAmount;       // what a deposit credits
    std::optional<qint64> paymentId;       // the method of the last checkout
    std::optional<Plan> plan;

    static OrderRecord fromJson(const nlohmann::ordered_json& map);

    bool isDeposit() const { return period == QLatin1String("deposit"); }
    bool pending() const { return status == 0; }
    // Processing, completed and offset: the panel has the money in each.
    static bool paidStatus(qint64 status) { return status == 1 || status == 3 || status == 4; }

    bool operator==(const OrderRecord&) const = default;
};
