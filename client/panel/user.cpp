/*
 * Fetches the account and the subscription through panel_call and makes models of the reply's
 * data. info leaves the unwrapping to request::extractData, while subscription unwraps the body
 * itself and returns the raw data beside the model.
 */
#include "panel/user.h"

#include "models/json_text.h"
#include "panel/panel_call.h"
#include "services/request.h"

#include <QUrlQuery>
#include <nlohmann/json.hpp>

namespace panel::user {

using json = nlohmann::ordered_json;

QCoro::Task<std::optional<UserInfo>> info() {
    const QString path = QStringLiteral("user/info");
    const QUrlQuery query;
    const http::Response reply = co_await panel_call::get(path, query);
    const std::optional<json> data = request::extractData(reply);
    if (!data || !data->is_object()) co_return std::nullopt;
    co_return UserInfo::fromJson(*data);
}

QCoro::Task<Subscription> subscription() {
    const QString path = QStringLiteral("user/getSubscribe");
    const http::Response reply = co_await panel_call::get(path);
    json body = reply.body;
    // The parse ends before the assignment replaces the text that get_ref points into. Whatever it
    // yields, only an object is read further.
    if (body.is_string()) body = json_text::parseOrDiscarded(body.get_ref<const std::string&>());
    Subscription out;
    if (body.is_object()) {
        const auto it = body.find("data");
        if (it != body.end()) out.data = *it;
    }
    // Data of another type stays in out.data without a model; with no "data" member it stays null.
    if (out.data.is_object()) out.subscribe = SubscribeData::fromJson(out.data);
    co_return out;
}

}  // namespace panel::user
