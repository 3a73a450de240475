/*
 * Fetches the panel's notices and turns the maps among them into records.
 */
#include "panel/notices.h"

#include "panel/panel_call.h"
#include "services/request.h"
#include <nlohmann/json.hpp>

namespace panel::notices {

QCoro::Task<std::optional<std::vector<NoticeRecord>>> fetch() {
    const QString path = QStringLiteral("user/notice/fetch");
    const http::Response reply = co_await panel_call::get(path);
    const std::optional<nlohmann::ordered_json> data = request::extractData(reply);
    // A list without entries still returns a vector, an empty one, so "no notices" stays distinct
    // from a reply that holds no list.
    if (!data || !data->is_array()) co_return std::nullopt;
    std::vector<NoticeRecord> out;
    for (const nlohmann::ordered_json& entry : *data) {
        if (entry.is_object()) out.push_back(NoticeRecord::fromJson(entry));
    }
    co_return out;
}

}  // namespace panel::notices
