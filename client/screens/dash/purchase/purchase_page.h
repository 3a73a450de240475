#pragma once
// Entry of the plan list that other screens call: the home screen's subscription card opens the
// buy sheet for a renewal or a traffic reset through it.
#include "models/plan.h"

#include <QObject>
#include <QString>

namespace purchase_page {

// Opens the buy sheet for `plan` with the period `periodKey` ("month_price", ..., "reset_price")
// and its price in fen chosen, and returns at once. With `showResetPrice` the sheet offers only
// the traffic reset; otherwise only the recurring and one-time periods. `context` is the caller's
// state object; nothing opens once it is gone.
void showBuySheet(QObject* context, const PlanData& plan, int priceFen, const QString& periodKey,
                  bool showResetPrice = false);

}  // namespace purchase_page
