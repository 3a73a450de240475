#pragma once
// The panel's client routes: the version the panel offers for download. Takes the client that
// is current when it starts and throws what the request throws.
#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <optional>

namespace panel::client {

// GET "client/app/getVersion?token=...": the versions and download addresses per platform.
// The address carries the subscription token, so a failure is logged only redacted.
QCoro::Task<std::optional<nlohmann::ordered_json>> appVersion(QString subscribeToken);

}  // namespace panel::client
