#include "components/order_flow.h"

#include "models/json_readers.h"
#include "services/request.h"

#include <QUrlQuery>

#include <stdexcept>

namespace order_flow {

using Json = nlohmann::ordered_json;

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

QCoro::Task<void> cancelPendingOrders() {
    try {
        // Every argument of an awaited call is a named local (GCC 12 destroys temporaries of a co_await expression twice).
        const QString fetchPath = QStringLiteral("user/order/fetch");
        const QUrlQuery noQuery;
        const http::Headers noHeaders;
        auto client = request::apiClient();
        const http::Response list = co_await client->get(fetchPath, noQuery, noHeaders);
        const QStringList pending = pendingTradeNumbers(request::extractData(list));
        const QString cancelPath = QStringLiteral("user/order/cancel");
        for (const QString& tradeNo : pending) {
            const Json body{{"trade_no", tradeNo.toStdString()}};
            auto current = request::apiClient();
            co_await current->post(cancelPath, body, noHeaders);
        }
    } catch (...) {
        // The sweep is best effort: an order it could not cancel is cancelled by the next one.
    }
}

QCoro::Task<OrderDetail> fetchOrderDetail(const std::optional<QString>& tradeNo) {
    const QString path = QStringLiteral("user/order/detail");
    QUrlQuery query;
    if (tradeNo) query.addQueryItem(QStringLiteral("trade_no"), *tradeNo);
    const http::Headers noHeaders;
    auto client = request::apiClient();
    const http::Response reply = co_await client->get(path, query, noHeaders);
    const auto data = request::extractData(reply);
    if (!data || !data->is_object()) throw std::runtime_error("the order detail is not a map");
    co_return OrderDetail::fromJson(*data);
}

QCoro::Task<std::vector<PaymentData>> fetchPaymentMethods() {
    const QString path = QStringLiteral("user/order/getPaymentMethod");
    const QUrlQuery noQuery;
    const http::Headers noHeaders;
    auto client = request::apiClient();
    const http::Response reply = co_await client->get(path, noQuery, noHeaders);
    const auto data = request::extractData(reply);
    std::vector<PaymentData> methods;
    if (!data || data->is_null()) co_return methods;
    if (!data->is_array()) throw std::runtime_error("the payment methods are not a list");
    for (const Json& entry : *data) {
        if (entry.is_object()) methods.push_back(PaymentData::fromJson(entry));
    }
    co_return methods;
}

QString describeMethods(const std::vector<PaymentData>& methods) {
    QStringList names;
    for (const PaymentData& m : methods) names << QStringLiteral("%1 %2").arg(m.id).arg(m.name);
    QString out = QString::number(methods.size());
    if (!names.isEmpty()) out += QStringLiteral(": ") + names.join(QStringLiteral(", "));
    return out;
}

}  // namespace order_flow
