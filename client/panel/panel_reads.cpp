/*
 * Joins a panel_call request to request::extractData, so that callers see only the reply's data.
 * There is no catch here: a PanelError from the request passes straight through to the caller.
 */
#include "panel/panel_reads.h"

#include "panel/panel_call.h"
#include "services/request.h"
#include <nlohmann/json.hpp>

namespace panel_reads {

QCoro::Task<std::optional<nlohmann::ordered_json>> getData(QString path, QUrlQuery query) {
    const http::Response reply = co_await panel_call::get(path, query);
    co_return request::extractData(reply);
}

QCoro::Task<std::optional<nlohmann::ordered_json>> postData(QString path, nlohmann::ordered_json body) {
    const http::Response reply = co_await panel_call::post(path, body);
    co_return request::extractData(reply);
}

}  // namespace panel_reads
