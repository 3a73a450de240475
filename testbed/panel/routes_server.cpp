// The node list ("user/server/fetch") in each flavour's shape.
#include "models/json_text.h"
#include "panel/panel_shapes.h"
#include "panel/panel_simulator.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <nlohmann/json.hpp>

namespace testbed {

using json = nlohmann::ordered_json;

namespace {

// V2Board: the node's whole row, its type and the heartbeat fields; the port is an integer.
json v2boardEntry(const PanelServer& s, qint64 now) {
    // A copy, so the changes below stay in this reply and never reach the stored row.
    json entry = s.row;
    if (entry.contains("port")) entry["port"] = servedPort(entry["port"]);
    entry["type"] = s.type.toStdString();
    // A node that has no heartbeat time yet sends null here, not 0.
    entry["last_check_at"] = s.lastCheckAt ? json(*s.lastCheckAt) : json(nullptr);
    if (s.type == QLatin1String("hysteria")) {
        // The node takes this as its obfuscation password.
        const QByteArray md5 =
            QCryptographicHash::hash(QByteArray::fromStdString(json_text::dump(entry.value("created_at", json(0)))),
                                     QCryptographicHash::Md5)
                .toHex();
        // The key is the base64 of the first 16 hex characters taken as text, not of the bytes
        // they stand for. 16 characters therefore give 24, ending in "==". A row without
        // created_at hashes the number 0 instead.
        entry["server_key"] = md5.left(16).toBase64().toStdString();
    }
    entry["is_online"] = isOnline(s, now) ? 1 : 0;
    entry["cache_key"] = cacheKey(s, now).toStdString();
    return entry;
}

// XBoard: the same nine keys for every type; no address, port or settings.
json xboardEntry(const PanelServer& s, qint64 now) {
    // value() returns a temporary, and binding it to a const reference keeps it alive to the end
    // of the function. A row without a rate counts as "1".
    const json& rate = s.row.value("rate", json("1"));
    // The rate goes out as a number however the row holds it: "1.5" and 1.5 both give 1.5. Null or
    // another type gives 1, while text that does not parse gives 0.
    const double rateValue = rate.is_number()
                                 ? rate.get<double>()
                                 : QString::fromStdString(rate.is_string() ? rate.get<std::string>() : "1").toDouble();
    return json{{"id", s.row.value("id", json(0))},
                {"type", s.type.toStdString()},
                {"version", nullptr},
                {"name", s.row.value("name", json(""))},
                {"rate", rateValue},
                {"tags", s.row.value("tags", json(nullptr))},
                {"is_online", isOnline(s, now) ? 1 : 0},
                {"cache_key", cacheKey(s, now).toStdString()},
                {"last_check_at", s.lastCheckAt ? json(*s.lastCheckAt) : json(nullptr)}};
}

}  // namespace

void registerServerRoutes(PanelSimulator& sim) {
    sim.addUserRoute(
        QStringLiteral("GET"), QStringLiteral("user/server/fetch"), [](PanelContext& ctx, PanelUser& user) {
            // Read once, so that availability, the online flags and the cache keys of one reply
            // all refer to the same second.
            const qint64 now = QDateTime::currentSecsSinceEpoch();
            json list = json::array();
            json keys = json::array();
            if (user.available(now)) {
                for (const PanelServer* s : visibleServers(ctx.state(), user)) {
                    list.push_back(ctx.xboard() ? xboardEntry(*s, now) : v2boardEntry(*s, now));
                    keys.push_back(cacheKey(*s, now).toStdString());
                }
            }
            // Neither flavour wraps this list in its envelope.
            PanelReply reply = ctx.raw(json{{"data", list}});
            if (!list.empty()) {
                // The tag covers only the cache keys, in list order, so it changes when a node
                // comes, goes, moves or gets a new key.
                const QByteArray etag =
                    QCryptographicHash::hash(PanelReply::php(200, keys).body, QCryptographicHash::Sha1).toHex();
                // A substring match, so the header may carry the tag in quotes or among several.
                if (ctx.request().header("if-none-match").contains(etag)) {
                    reply = PanelReply::text(304, QByteArray(), QByteArray());
                }
                // Added after the swap above, which replaces the whole reply, so the 304 carries
                // the tag as well.
                reply.headers.append({"ETag", '"' + etag + '"'});
            }
            return reply;
        });
}

}  // namespace testbed
