#pragma once
// The panel's user routes: the account and the subscription. Every call takes the client
// that is current when it starts and throws a PanelError.
#include "models/user_info.h"
#include "models/user_subscribe.h"

#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <optional>

namespace panel::user {

// GET "user/info": the account, nothing when the data is no map. Throws also when a member
// has another type than the account's.
QCoro::Task<std::optional<UserInfo>> info();

// The subscription as "user/getSubscribe" answered: the model, nothing when the data is no
// map, and the data as it came, which the offline snapshot keeps.
struct Subscription {
    std::optional<SubscribeData> subscribe;
    nlohmann::ordered_json data;
};
// GET "user/getSubscribe"; a body sent as JSON text is read as well.
QCoro::Task<Subscription> subscription();

}  // namespace panel::user
