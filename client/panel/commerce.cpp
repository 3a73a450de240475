/*
 * Reads the shop's plans, a coupon's check and the payment methods. Each call awaits one request
 * through panel_call, takes the reply's data and hands the maps in it to the model's own reader.
 * The calls share no state and need no order among themselves.
 */
#include "panel/commerce.h"

#include "panel/panel_call.h"
#include "services/request.h"

#include <QUrlQuery>
#include <nlohmann/json.hpp>

namespace panel::commerce {

using Json = nlohmann::ordered_json;

QCoro::Task<std::vector<PlanData>> plans() {
    const QString path = QStringLiteral("user/plan/fetch");
    const QUrlQuery noQuery;
    const http::Response reply = co_await panel_call::get(path, noQuery);
    const auto data = request::extractData(reply);
    std::vector<PlanData> out;
    if (data && !data->is_null()) {
        // Data that is no list fails the whole call, while a wrong entry is only skipped: {"a": 1}
        // throws, but [1, {...}] gives one plan.
        if (!data->is_array()) throw PanelError::badReply(QStringLiteral("the plan list is not a list"));
        for (const auto& entry : *data) {
            if (entry.is_object()) out.push_back(PlanData::fromJson(entry));
        }
    }
    co_return out;
}

QCoro::Task<std::optional<CouponData>> checkCoupon(QString code, qint64 planId) {
    const QString path = QStringLiteral("user/coupon/check");
    const Json body{{"code", code.toStdString()}, {"plan_id", planId}};
    const http::Response reply = co_await panel_call::post(path, body);
    const auto data = request::extractData(reply);
    // A text or a number as data gives nothing here, where the two list calls throw a PanelError
    // for it.
    if (data && data->is_object()) co_return CouponData::fromJson(*data);
    co_return std::nullopt;
}

QCoro::Task<std::vector<PaymentData>> paymentMethods() {
    const QString path = QStringLiteral("user/order/getPaymentMethod");
    const QUrlQuery noQuery;
    const http::Response reply = co_await panel_call::get(path, noQuery);
    const auto data = request::extractData(reply);
    std::vector<PaymentData> methods;
    if (!data || data->is_null()) co_return methods;
    if (!data->is_array()) throw PanelError::badReply(QStringLiteral("the payment methods are not a list"));
    for (const Json& entry : *data) {
        if (entry.is_object()) methods.push_back(PaymentData::fromJson(entry));
    }
    co_return methods;
}

}  // namespace panel::commerce
