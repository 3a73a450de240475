#include "panel/panel_reads.h"

#include "services/request.h"
#include <nlohmann/json.hpp>

namespace panel_reads {

QCoro::Task<std::optional<nlohmann::ordered_json>> getData(QString path, QUrlQuery query) {
    auto client = request::apiClient();
    const http::Headers headers;
    const http::Response reply = co_await client->get(path, query, headers);
    co_return request::extractData(reply);
}

QCoro::Task<std::optional<nlohmann::ordered_json>> postData(QString path, nlohmann::ordered_json body) {
    auto client = request::apiClient();
    const http::Headers headers;
    const http::Response reply = co_await client->post(path, body, headers);
    co_return request::extractData(reply);
}

}  // namespace panel_reads
