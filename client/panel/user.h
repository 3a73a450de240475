#pragma once
// The panel's user routes: the account and the subscription. Every call takes the client
// that is current when it starts and throws what the request throws.
#include "models/user_subscribe.h"
#include "platform/http_client.h"

#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <optional>

namespace panel::user {

// GET "user/info": the account as the panel sends it.
QCoro::Task<std::optional<nlohmann::ordered_json>> info();

// GET "user/getSubscribe": the subscription, nothing when the data is no map.
QCoro::Task<std::optional<SubscribeData>> subscription();
// The same route's reply as it came, for readers of their own (a body sent as JSON text).
QCoro::Task<http::Response> subscribeReply();

}  // namespace panel::user
