#include "screens/dash/purchase/purchase_page.h"

#include "services/app_logger.h"

namespace purchase_page {

void showBuySheet(QObject* context, const PlanData& plan, int priceFen, const QString& periodKey,
                  bool showResetPrice) {
    Q_UNUSED(context);
    Q_UNUSED(showResetPrice);
    // The buy sheet is not built yet.
    app_logger::appLogger().info(QStringLiteral("[PurchasePage] buy sheet requested: plan=%1, period=%2, price=%3")
                                     .arg(plan.id)
                                     .arg(periodKey)
                                     .arg(priceFen));
}

}  // namespace purchase_page
