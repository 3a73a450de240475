#include "services/order_events.h"

#include "platform/app_logger.h"

namespace {
const app_logger::LogArea kLog("OrderEvents");
}  // namespace

OrderEvents& OrderEvents::instance() {
    // Never destroyed: listeners may disconnect from it while the application object ends.
    static OrderEvents* events = new OrderEvents();
    return *events;
}

void OrderEvents::reportPaid(const QString& tradeNo) {
    kLog.info(QStringLiteral("order %1 is paid").arg(tradeNo));
    emit orderPaid(tradeNo);
    emit subscriptionChanged();
}

void OrderEvents::reportRedeemed() {
    kLog.info(QStringLiteral("a gift card was redeemed"));
    emit subscriptionChanged();
}
