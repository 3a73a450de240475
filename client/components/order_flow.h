#pragma once
// The step the buy sheet and the deposit sheet share once their order is made: the two panel
// reads that prepare its payment step, and how their methods are logged.
#include "models/order.h"
#include "models/payment.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace order_flow {

struct PaymentStep {
    OrderRecord detail;
    std::vector<PaymentData> methods;
};

// The new order's detail, then the payment methods, one after the other. Nothing when the
// sheet behind `guard` went meanwhile (the methods are then not asked for). Throws what
// either read throws.
QCoro::Task<std::optional<PaymentStep>> preparePayment(QPointer<QObject> guard, std::optional<QString> tradeNo);

// "2: 1 Alipay, 2 Card": how a method list is logged (counts and names, never the panel's
// whole reply).
QString describeMethods(const std::vector<PaymentData>& methods);

}  // namespace order_flow
