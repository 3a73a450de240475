#pragma once
// Shapes that several paths of the simulated panel share: plans in each of their forms, the
// nodes a user may see, and the small PHP-isms the panels' replies carry.
#include "panel/panel_simulator.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace testbed {

// A plan as the flavour stores it: V2Board's row (prices in integer fen, show/renew 0/1) or
// XBoard's model (a "prices" map in yuan keyed by the new period names, show/renew booleans,
// sell 0/1). What user/getSubscribe carries.
nlohmann::ordered_json planModel(const PanelPlan& plan, PanelFlavour flavour);
// XBoard's plan resource of the plan list and the orders: legacy price keys in floating-point
// fen, computed as yuan × 100 (so 19.90 yuan is 1989.9999999999998), show/sell/renew booleans.
nlohmann::ordered_json planResource(const PanelPlan& plan);
// A column's value, or JSON null where the column is empty.
template <typename T>
nlohmann::ordered_json orNull(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// A list column of texts (tags, plan ids, period keys): the texts, or null where empty.
nlohmann::ordered_json textListOrNull(const std::optional<QStringList>& list);

// A price in yuan as the admin typed it: a whole number when it has no fraction.
nlohmann::ordered_json yuan(qint64 fen);

// The nodes the user may see: shown, in one of the user's groups, by "sort".
std::vector<const PanelServer*> visibleServers(const PanelState& state, const PanelUser& user);
bool isOnline(const PanelServer& server, qint64 now);
// "<type>-<id>-<updated_at>-<is_online>"
QString cacheKey(const PanelServer& server, qint64 now);
// The port a V2Board row hands out: a range such as "20000-30000" gives a random port in it.
int servedPort(const nlohmann::ordered_json& port);

// The Shadowsocks 2022 key both panels derive: the server key is Base64 of the first 16 or 32
// hex digits of the MD5 of the node's creation time, the user key Base64 of as many
// characters of the user's uuid.
QString ss2022Password(const QString& cipher, qint64 createdAt, const QString& uuid);

// PHP's rawurlencode: everything but letters, digits and - _ . ~ as %XX.
QString rawUrlEncode(const QString& text);
// PHP's urlencode, the form encoder: a space as "+", everything but letters, digits and - _ .
// as %XX (a plus as %2B).
QString formUrlEncode(const QString& text);
// PHP's http_build_query of text pairs (a space as "+"), pairs with no value left out.
QString buildQuery(const QList<QPair<QString, QString>>& pairs);
// A traffic amount in the panels' notice form, e.g. "80.00 GB".
QString trafficText(qint64 bytes);

}  // namespace testbed
