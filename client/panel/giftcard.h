#pragma once
// The panel's gift-card route, whose path, body and reply differ between the panel families.
// Takes the client that is current when it starts and throws what the request throws.
#include "platform/http_client.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace panel::giftcard {

// A gift card redeemed: the family whose reply it is (XBoard, or the older route's), and the
// reply itself, whose message each family words differently.
struct Redeemed {
    bool xboard = false;
    http::Response reply;
};
// POST "user/gift-card/redeem" {"code"} to XBoard, else "user/redeemgiftcard" {"giftcard"}.
QCoro::Task<Redeemed> redeem(QString code);

}  // namespace panel::giftcard
