#include "panel/notices.h"

#include "services/request.h"

namespace panel::notices {

QCoro::Task<std::optional<nlohmann::ordered_json>> fetch() {
    const std::shared_ptr<http::Client> client = request::apiClient();
    const QString path = QStringLiteral("user/notice/fetch");
    const http::Response reply = co_await client->get(path);
    co_return request::extractData(reply);
}

}  // namespace panel::notices
