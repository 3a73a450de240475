#include "components/order_flow.h"

#include "panel/commerce.h"
#include "panel/orders.h"

#include <QStringList>

namespace order_flow {

QCoro::Task<std::optional<PaymentStep>> preparePayment(QPointer<QObject> guard, std::optional<QString> tradeNo) {
    PaymentStep step;
    step.detail = co_await panel::orders::detail(tradeNo);
    if (!guard) co_return std::nullopt;
    step.methods = co_await panel::commerce::paymentMethods();
    if (!guard) co_return std::nullopt;
    co_return step;
}

QString describeMethods(const std::vector<PaymentData>& methods) {
    QStringList names;
    for (const PaymentData& m : methods) names << QStringLiteral("%1 %2").arg(m.id).arg(m.name);
    QString out = QString::number(methods.size());
    if (!names.isEmpty()) out += QStringLiteral(": ") + names.join(QStringLiteral(", "));
    return out;
}

}  // namespace order_flow
