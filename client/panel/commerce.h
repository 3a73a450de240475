#pragma once
// The panel's shop routes: the plans on sale, a coupon's check and the payment methods. Every
// call takes the client that is current when it starts and throws a PanelError.
#include "models/coupon.h"
#include "models/payment.h"
#include "models/plan.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace panel::commerce {

// GET "user/plan/fetch": the plans in the panel's order; absent data is an empty list.
// Throws when the data is neither a list nor absent.
QCoro::Task<std::vector<PlanData>> plans();

// POST "user/coupon/check" for a plan: the coupon, nothing when the data is no map.
QCoro::Task<std::optional<CouponData>> checkCoupon(QString code, qint64 planId);

// GET "user/order/getPaymentMethod": the methods in the panel's order; absent data is an
// empty list. Throws when the data is neither a list nor absent, or an entry cannot be read.
QCoro::Task<std::vector<PaymentData>> paymentMethods();

}  // namespace panel::commerce
