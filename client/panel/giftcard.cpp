#include "panel/giftcard.h"

#include "panel/capabilities.h"
#include "services/request.h"

#include <nlohmann/json.hpp>

namespace panel::giftcard {

using json = nlohmann::ordered_json;

QCoro::Task<GiftCardGrant> redeem(QString code) {
    const bool xboard = capabilities().family == Family::XBoard;
    const QString path = xboard ? QStringLiteral("user/gift-card/redeem") : QStringLiteral("user/redeemgiftcard");
    const json body{{xboard ? "code" : "giftcard", code.toStdString()}};
    const http::Headers headers;
    auto client = request::apiClient();
    const http::Response reply = co_await client->post(path, body, headers);
    const std::optional<json> data = request::extractData(reply);
    co_return xboard ? GiftCardGrant::fromXBoard(data) : GiftCardGrant::fromOlderRoute(data, reply.body);
}

}  // namespace panel::giftcard
