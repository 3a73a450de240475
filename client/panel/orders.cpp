/*
 * Makes, reads, checks, pays and cancels orders. A new order comes from savePlan or saveDeposit,
 * whose trade number then goes to detail, check, checkout or cancel. The helpers at the top judge
 * the loosely typed replies, and the coroutines below only build the request and pass the data on.
 * No state is kept between calls, so the caller holds the trade number. cancelPending alone
 * swallows its failures.
 */
#include "panel/orders.h"

#include "models/json_readers.h"
#include "panel/panel_call.h"
#include "panel/panel_reads.h"
#include "platform/url_opener.h"
#include "services/request.h"

#include <QStringList>
#include <QUrlQuery>
#include <nlohmann/json.hpp>

namespace panel::orders {

using Json = nlohmann::ordered_json;

namespace {

// Picks the trade numbers for cancelPending. An entry that fails a test is skipped without ending
// the loop, so one odd order does not keep the others from being cancelled.
QStringList pendingTradeNumbers(const std::optional<Json>& data) {
    QStringList out;
    if (!data || !data->is_array()) return out;
    for (const Json& entry : *data) {
        if (!entry.is_object()) continue;
        const Json* status = json_readers::member(entry, "status");
        // The number 0 only: a text "0" is not a status the panel writes.
        if (!status || !status->is_number() || status->get<double>() != 0) continue;
        const QString tradeNo = json_readers::text(json_readers::member(entry, "trade_no"));
        if (!tradeNo.isEmpty()) out << tradeNo;
    }
    return out;
}

std::optional<qint64> statusOf(const std::optional<Json>& data) {
    if (!data) return std::nullopt;
    // The reader takes a pointer, and this one points into the caller's optional, so it is good
    // only during this call.
    return json_readers::amount(&*data);
}

// Starts as unconfirmed and leaves that only on a clear answer: true gives paid and a web address
// gives openPage. False, null, a map or the text "ok" all keep the default and an empty url.
Checkout readCheckout(const std::optional<Json>& data) {
    Checkout answer;
    if (!data) return answer;
    if (data->is_boolean()) {
        if (data->get<bool>()) answer.outcome = CheckoutOutcome::paid;
        return answer;
    }
    if (data->is_string()) {
        // StrictMode makes an address with illegal characters invalid instead of repairing it;
        // spaces around it are trimmed first so that they do not spoil a good one.
        const QUrl url(QString::fromStdString(data->get<std::string>()).trimmed(), QUrl::StrictMode);
        if (url_opener::isWebUrl(url)) {
            answer.outcome = CheckoutOutcome::openPage;
            answer.url = url;
        }
    }
    return answer;
}

}  // namespace

QCoro::Task<void> cancelPending() {
    try {
        // Every argument of an awaited call is a named local (GCC 12 destroys temporaries of a co_await expression
        // twice).
        const QString fetchPath = QStringLiteral("user/order/fetch");
        const QUrlQuery noQuery;
        const http::Response list = co_await panel_call::get(fetchPath, noQuery);
        // The numbers are copied out before the first cancel, so the loop does not depend on the
        // list that the cancelling changes.
        const QStringList pending = pendingTradeNumbers(request::extractData(list));
        const QString cancelPath = QStringLiteral("user/order/cancel");
        for (const QString& tradeNo : pending) {
            const Json body{{"trade_no", tradeNo.toStdString()}};
            // Awaited inside the loop, which keeps the requests in sequence. With A, B and C
            // pending and the post for B throwing, A is cancelled while B and C stay pending.
            co_await panel_call::post(cancelPath, body);
        }
    } catch (...) {
        // The sweep is best effort: an order it could not cancel is cancelled by the next one.
    }
}

QCoro::Task<std::vector<OrderRecord>> list() {
    const QString path = QStringLiteral("user/order/fetch");
    const QUrlQuery noQuery;
    const std::optional<Json> data = co_await panel_reads::getData(path, noQuery);
    co_return panel_reads::recordsOf<OrderRecord>(data);
}

QCoro::Task<std::optional<QString>> savePlan(qint64 planId, QString period, std::optional<QString> couponCode) {
    Json body{{"plan_id", planId}, {"period", period.toStdString()}};
    // Without a coupon the key is left out rather than sent as null; a coupon that is present but
    // empty is still sent.
    if (couponCode) body["coupon_code"] = couponCode->toStdString();
    const QString path = QStringLiteral("user/order/save");
    const http::Response reply = co_await panel_call::post(path, body);
    const auto data = request::extractData(reply);
    if (data && data->is_string()) co_return QString::fromStdString(data->get<std::string>());
    // Absent and null data fall through to nothing below, while a number such as 12345 throws.
    if (data && !data->is_null())
        throw PanelError::badReply(QStringLiteral("the new order's trade number is not a text"));
    co_return std::nullopt;
}

QCoro::Task<QString> saveDeposit(qint64 yuan) {
    const QString path = QStringLiteral("user/order/save");
    // Deposits share the plans' route, told apart by plan 0 and the period "deposit". The amount
    // goes from yuan to fen: 20 is sent as 2000.
    const Json body{{"plan_id", 0}, {"period", "deposit"}, {"deposit_amount", yuan * 100}};
    const std::optional<Json> data = co_await panel_reads::postData(path, body);
    // Stricter than savePlan: absent or null data throws too, as the return type has no way to say
    // that there is no number.
    if (!data || !data->is_string())
        throw PanelError::badReply(QStringLiteral("the deposit order's trade number is not a text"));
    co_return QString::fromStdString(data->get<std::string>());
}

QCoro::Task<std::optional<OrderRecord>> detail(std::optional<QString> tradeNo) {
    const QString path = QStringLiteral("user/order/detail");
    QUrlQuery query;
    // Without a trade number the request names no order, and the reply's data is read in the same
    // way.
    if (tradeNo) query.addQueryItem(QStringLiteral("trade_no"), *tradeNo);
    const std::optional<Json> data = co_await panel_reads::getData(path, query);
    if (!data || !data->is_object()) co_return std::nullopt;
    co_return OrderRecord::fromJson(*data);
}

QCoro::Task<std::optional<qint64>> check(QString tradeNo) {
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("trade_no"), tradeNo);
    const QString path = QStringLiteral("user/order/check");
    const std::optional<Json> data = co_await panel_reads::getData(path, query);
    co_return statusOf(data);
}

QCoro::Task<Checkout> checkout(QString tradeNo, qint64 method) {
    const QString path = QStringLiteral("user/order/checkout");
    const Json body{{"trade_no", tradeNo.toStdString()}, {"method", method}};
    const std::optional<Json> data = co_await panel_reads::postData(path, body);
    co_return readCheckout(data);
}

QCoro::Task<void> cancel(QString tradeNo) {
    const QString path = QStringLiteral("user/order/cancel");
    const Json body{{"trade_no", tradeNo.toStdString()}};
    // Only the data is dropped: a failure reaches the caller as a PanelError, unlike in
    // cancelPending.
    co_await panel_reads::postData(path, body);
}

}  // namespace panel::orders
