#pragma once
// The panel calls that the buy sheet and the deposit sheet make around a new order: the sweep
// of pending orders before it is created, and the two reads that prepare its payment step.
#include "models/order.h"
#include "models/payment.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace order_flow {

// The trade numbers of the pending orders in a "user/order/fetch" data value: entries that
// are maps with "status" the number 0 and a non-empty "trade_no" (a non-text number turned
// into text), in the panel's order. Nothing when the data is not a list.
QStringList pendingTradeNumbers(const std::optional<nlohmann::ordered_json>& data);

// GET "user/order/fetch", then POST "user/order/cancel" for each pending order, one after
// the other. The first failure ends the sweep: the remaining orders stay pending. Never
// fails and reports nothing; the caller goes on with its order either way.
QCoro::Task<void> cancelPendingOrders();

// GET "user/order/detail?trade_no=..." (no query when the trade number is absent). Throws
// when the request fails or the data is not a map.
QCoro::Task<OrderDetail> fetchOrderDetail(const std::optional<QString>& tradeNo);

// GET "user/order/getPaymentMethod": the methods in the panel's order; absent data is an
// empty list. Throws when the request fails, the data is neither a list nor absent, or an
// entry cannot be read.
QCoro::Task<std::vector<PaymentData>> fetchPaymentMethods();

// "2: 1 Alipay, 2 Card": how a method list is logged (counts and names, never the panel's
// whole reply).
QString describeMethods(const std::vector<PaymentData>& methods);

}  // namespace order_flow
