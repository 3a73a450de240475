#include "panel/giftcard.h"

#include "config.h"
#include "services/request.h"

#include <nlohmann/json.hpp>

namespace panel::giftcard {

using json = nlohmann::ordered_json;

QCoro::Task<Redeemed> redeem(QString code) {
    Redeemed out;
    out.xboard = config::config().value(QStringLiteral("backend_type")) == QStringLiteral("XBoard");
    const QString path = out.xboard ? QStringLiteral("user/gift-card/redeem") : QStringLiteral("user/redeemgiftcard");
    const json body{{out.xboard ? "code" : "giftcard", code.toStdString()}};
    const http::Headers headers;
    auto client = request::apiClient();
    out.reply = co_await client->post(path, body, headers);
    co_return out;
}

}  // namespace panel::giftcard
