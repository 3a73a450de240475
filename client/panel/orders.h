#pragma once
// The panel's order routes ("user/order/..."): making an order for a plan or a deposit, its
// detail, its payment check, its checkout and its cancelling, and the sweep of pending orders
// before a new one. Every call takes the client that is current when it starts and throws
// what the request throws, unless it says otherwise.
#include "models/order.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <optional>

namespace panel::orders {

// The trade numbers of the pending orders in a "user/order/fetch" data value: entries that
// are maps with "status" the number 0 and a non-empty "trade_no" (a non-text number turned
// into text), in the panel's order. Nothing when the data is not a list.
QStringList pendingTradeNumbers(const std::optional<nlohmann::ordered_json>& data);

// GET "user/order/fetch", then POST "user/order/cancel" for each pending order, one after
// the other. The first failure ends the sweep: the remaining orders stay pending. Never
// fails and reports nothing; the caller goes on with its order either way.
QCoro::Task<void> cancelPending();

// GET "user/order/fetch": the user's orders as the panel sends them.
QCoro::Task<std::optional<nlohmann::ordered_json>> list();

// POST "user/order/save" for a plan's period, with the coupon when one applies: the new
// order's trade number, nothing when the panel sends none. Throws when it is there but no text.
QCoro::Task<std::optional<QString>> savePlan(qint64 planId, QString period, std::optional<QString> couponCode);

// POST "user/order/save" for a deposit of whole yuan (sent in fen): the trade number, which
// must be a text (a number would lose its digits).
QCoro::Task<QString> saveDeposit(qint64 yuan);

// GET "user/order/detail?trade_no=..." (no query when the trade number is absent) as the
// cost breakdown. Throws when the data is not a map.
QCoro::Task<OrderDetail> detail(std::optional<QString> tradeNo);

// GET "user/order/detail?trade_no=...": the order as the panel sends it.
QCoro::Task<std::optional<nlohmann::ordered_json>> detailData(QString tradeNo);

// GET "user/order/check?trade_no=...": the order's status as the panel sends it.
QCoro::Task<std::optional<nlohmann::ordered_json>> check(QString tradeNo);

// POST "user/order/checkout" with the chosen method: the reply's data (a payment page,
// a confirmation or neither).
QCoro::Task<std::optional<nlohmann::ordered_json>> checkout(QString tradeNo, qint64 method);

// POST "user/order/cancel".
QCoro::Task<void> cancel(QString tradeNo);

}  // namespace panel::orders
