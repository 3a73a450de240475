#pragma once
// The panel's requests, as every route of this layer sends them: through the client that is
// current when the call starts, with any failure, the missing client included, thrown as a
// PanelError of its kind.
#include "platform/http_client.h"
#include "services/panel_error.h"

#include <QString>
#include <QUrlQuery>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

namespace panel_call {

// The current panel client; throws an Unreachable PanelError while there is none.
std::shared_ptr<http::Client> client();

QCoro::Task<http::Response> get(QString path, QUrlQuery query = {});
QCoro::Task<http::Response> post(QString path, nlohmann::ordered_json body);

}  // namespace panel_call
