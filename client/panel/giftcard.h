#pragma once
// The panel's gift-card route, whose path, body and reply differ between the panel families.
// Takes the client that is current when it starts and throws a PanelError.
#include "models/gift_card.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace panel::giftcard {

// POST "user/gift-card/redeem" {"code"} to XBoard, else "user/redeemgiftcard" {"giftcard"}:
// what the card granted, read as the family's reply tells it. A refusal of the older route
// carries its reason in the user's language.
QCoro::Task<GiftCardGrant> redeem(QString code);

}  // namespace panel::giftcard
