#pragma once
// The panel's server route: the nodes as the panel itself lists them. Takes the client that is
// current when it starts (offline mode refuses it) and throws what the request throws.
#include "platform/http_client.h"

#include <qcoro/qcorotask.h>

namespace panel::server {

// GET "user/server/fetch": the reply as it came; its body is read per panel family.
QCoro::Task<http::Response> nodes();

}  // namespace panel::server
