#pragma once
// The panel's order routes ("user/order/..."): making an order for a plan or a deposit, its
// detail, its payment check, its checkout and its cancelling, and the sweep of pending orders
// before a new one. Every call takes the client that is current when it starts and throws a
// PanelError, unless it says otherwise.
#include "models/order.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace panel::orders {

// GET "user/order/fetch", then POST "user/order/cancel" for each pending order, one after
// the other: the entries that are maps with "status" the number 0 (a text "0" is none) and a
// non-empty "trade_no" (a non-text number turned into text), in the panel's order. The first
// failure ends the sweep: the remaining orders stay pending. Never fails and reports nothing;
// the caller goes on with its order either way.
QCoro::Task<void> cancelPending();

// GET "user/order/fetch": the user's orders, the entries that are maps in the panel's order;
// none when the data is not a list.
QCoro::Task<std::vector<OrderRecord>> list();

// POST "user/order/save" for a plan's period, with the coupon when one applies: the new
// order's trade number, nothing when the panel sends none. Throws when it is there but no text.
QCoro::Task<std::optional<QString>> savePlan(qint64 planId, QString period, std::optional<QString> couponCode);

// POST "user/order/save" for a deposit of whole yuan (sent in fen): the trade number, which
// must be a text (a number would lose its digits).
QCoro::Task<QString> saveDeposit(qint64 yuan);

// GET "user/order/detail?trade_no=..." (no query when the trade number is absent): the
// order, nothing when the data is not a map.
QCoro::Task<std::optional<OrderRecord>> detail(std::optional<QString> tradeNo);

// GET "user/order/check?trade_no=...": the order's status, a number (a numeric text counts
// by its value); nothing when absent or unreadable.
QCoro::Task<std::optional<qint64>> check(QString tradeNo);

enum class CheckoutOutcome {
    openPage,     // an http(s) address with a host: the payment page
    paid,         // the panel says the order is paid (data true)
    unconfirmed,  // anything else: nothing is opened and the order is not reported paid
};

struct Checkout {
    CheckoutOutcome outcome = CheckoutOutcome::unconfirmed;
    QUrl url;
};

// POST "user/order/checkout" with the chosen method: a payment page, a confirmation or neither.
// An address is parsed, not tested by its prefix: "httpx:..." and "file:..." are refused.
QCoro::Task<Checkout> checkout(QString tradeNo, qint64 method);

// POST "user/order/cancel".
QCoro::Task<void> cancel(QString tradeNo);

}  // namespace panel::orders
