#include "panel/server.h"

#include "services/request.h"

namespace panel::server {

QCoro::Task<http::Response> nodes() {
    const std::shared_ptr<http::Client> client = request::apiClient();
    const QString path = QStringLiteral("user/server/fetch");
    co_return co_await client->get(path);
}

}  // namespace panel::server
