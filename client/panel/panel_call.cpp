/*
 * Sends GET and POST requests through the current API client and turns standard exceptions into
 * PanelErrors. Each call holds its own shared pointer, so a client replaced meanwhile lives until
 * the request ends.
 */
#include "panel/panel_call.h"

#include "services/request.h"

#include <nlohmann/json.hpp>

namespace panel_call {

std::shared_ptr<http::Client> client() {
    try {
        return request::apiClient();
    } catch (const std::exception& e) {
        // No panel has been found yet: nothing could be asked.
        throw PanelError(PanelError::Kind::Unreachable, QString::fromUtf8(e.what()));
    }
}

QCoro::Task<http::Response> get(QString path, QUrlQuery query) {
    // Outside the try on purpose of kind: client() already throws a PanelError, which needs no
    // second conversion.
    const std::shared_ptr<http::Client> current = client();
    try {
        const http::Headers headers;
        // Awaited inside the try, since a task returned unawaited would fail outside the catch.
        co_return co_await current->get(path, query, headers);
    } catch (const std::exception& e) {
        throw PanelError::of(e);
    }
}

QCoro::Task<http::Response> post(QString path, nlohmann::ordered_json body) {
    const std::shared_ptr<http::Client> current = client();
    try {
        const http::Headers headers;
        co_return co_await current->post(path, body, headers);
    } catch (const std::exception& e) {
        throw PanelError::of(e);
    }
}

}  // namespace panel_call
