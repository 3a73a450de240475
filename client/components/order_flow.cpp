/*
 * Loads what a payment step needs in two awaited reads, checking after each that the guarded
 * object still exists, and formats payment methods for the log.
 */
#include "components/order_flow.h"

#include "panel/commerce.h"
#include "panel/orders.h"

#include <QStringList>

#include <stdexcept>

namespace order_flow {

QCoro::Task<std::optional<PaymentStep>> preparePayment(QPointer<QObject> guard, std::optional<QString> tradeNo) {
    PaymentStep step;
    const std::optional<OrderRecord> detail = co_await panel::orders::detail(tradeNo);
    if (!guard) co_return std::nullopt;
    // Checked after the guard, so a missing detail raises no error once the sheet is gone.
    if (!detail) throw std::runtime_error("the order detail is not a map");
    step.detail = *detail;
    step.methods = co_await panel::commerce::paymentMethods();
    if (!guard) co_return std::nullopt;
    co_return step;
}

QString describeMethods(const std::vector<PaymentData>& methods) {
    QStringList names;
    for (const PaymentData& m : methods) names << QStringLiteral("%1 %2").arg(m.id).arg(m.name);
    // An empty list gives just "0", with no colon.
    QString out = QString::number(methods.size());
    if (!names.isEmpty()) out += QStringLiteral(": ") + names.join(QStringLiteral(", "));
    return out;
}

}  // namespace order_flow
