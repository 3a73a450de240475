#pragma once
// The panel's client routes: the version the panel offers for download. Takes the client that
// is current when it starts and throws a PanelError.
#include "models/app_version.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace panel::client {

// GET "client/app/getVersion?token=...": the version and download address for Windows;
// nothing when the data is no map. Throws AppVersion::NotText as its reading does.
// The address carries the subscription token, so a failure is logged only redacted.
QCoro::Task<std::optional<AppVersion>> appVersion(QString subscribeToken);

}  // namespace panel::client
