#pragma once
// The panel's user routes the settings read and write: the account, the subscription, the
// account settings (auto-renewal, the password, the website's quick sign-in) and gift cards,
// whose route and reply differ between the panel families. Every call takes the client that
// is current when it starts and throws what the request throws.
#include "models/user_subscribe.h"
#include "platform/http_client.h"

#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <optional>

namespace panel::user {

// GET "user/info": the account as the panel sends it.
QCoro::Task<std::optional<nlohmann::ordered_json>> info();

// GET "user/getSubscribe": the subscription, nothing when the data is no map.
QCoro::Task<std::optional<SubscribeData>> subscription();

// POST "user/update" with "auto_renewal" 1 or 0.
QCoro::Task<void> setAutoRenewal(bool on);

// POST "user/changePassword".
QCoro::Task<void> changePassword(QString oldPassword, QString newPassword);

// POST "passport/auth/getQuickLoginUrl": the website's sign-in address (nothing when the data
// is no non-empty text), with the panel address the call went to, which the address must
// belong to before it is opened.
struct QuickLogin {
    QUrl panel;
    std::optional<QUrl> address;
};
QCoro::Task<QuickLogin> quickLogin();

// A gift card redeemed: the family whose reply it is (XBoard, or the older route's), and the
// reply itself, whose message each family words differently.
struct Redeemed {
    bool xboard = false;
    http::Response reply;
};
// POST "user/gift-card/redeem" {"code"} to XBoard, else "user/redeemgiftcard" {"giftcard"}.
QCoro::Task<Redeemed> redeemGiftCard(QString code);

}  // namespace panel::user
