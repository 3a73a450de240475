/*
 * Redeems a gift card over one of two routes, chosen by the panel family. The family fixes the
 * path, the name of the code in the body and the reader of the reply. On the older route a refusal
 * is caught on its way out and its message is looked up in a table of known keys before it is
 * thrown on.
 */
#include "panel/giftcard.h"

#include "panel/capabilities.h"
#include "panel/panel_call.h"
#include "services/i18n.h"
#include "services/request.h"

#include <nlohmann/json.hpp>

namespace panel::giftcard {

using json = nlohmann::ordered_json;

namespace {

// The older route refuses a card with its English message keys, which it leaves untranslated:
// read as the reasons they stand for, in the user's language. Keys of either spelling the
// route has used.
QString olderRouteReason(const QString& key) {
    // Compared as whole texts, so each spelling needs its own row. The second column holds keys
    // for i18n::tr, not text to show.
    static const std::pair<const char*, const char*> table[] = {
        {"The gift card does not exist", "redeem.error_not_exist"},
        {"Gift card does not exist", "redeem.error_not_exist"},
        {"The gift card is not yet valid", "redeem.error_not_valid"},
        {"Gift card is not yet valid", "redeem.error_not_valid"},
        {"The gift card has expired", "redeem.error_expired"},
        {"Gift card has expired", "redeem.error_expired"},
        {"The gift card usage limit has been reached", "redeem.error_limit_reached"},
        {"Gift card usage limit reached", "redeem.error_limit_reached"},
        {"The gift card has already been used by this user", "redeem.error_already_used"},
        {"Gift card has already been used", "redeem.error_already_used"},
        {"Giftcard cannot be empty", "redeem.error_empty"},
        {"Code cannot be empty", "redeem.error_empty"},
    };
    for (const auto& [panelKey, ownKey] : table) {
        if (key == QLatin1String(panelKey)) return i18n::tr(QString::fromLatin1(ownKey));
    }
    // An unknown message is passed on unchanged, so the panel's own words are not lost.
    return key;
}

}  // namespace

QCoro::Task<GiftCardGrant> redeem(QString code) {
    // Read once, before the request: the configuration can change while the reply is awaited, and
    // the path, the body and the reader must belong to the same family.
    const bool xboard = capabilities().family == Family::XBoard;
    const QString path = xboard ? QStringLiteral("user/gift-card/redeem") : QStringLiteral("user/redeemgiftcard");
    const json body{{xboard ? "code" : "giftcard", code.toStdString()}};
    http::Response reply;
    try {
        reply = co_await panel_call::post(path, body);
    } catch (const PanelError& e) {
        // The bare throw passes on the caught error as it is.
        if (xboard || e.kind() != PanelError::Kind::Refused) throw;
        throw e.withMessage(olderRouteReason(e.message()));
    }
    const std::optional<json> data = request::extractData(reply);
    co_return xboard ? GiftCardGrant::fromXBoard(data) : GiftCardGrant::fromOlderRoute(data, reply.body);
}

}  // namespace panel::giftcard
