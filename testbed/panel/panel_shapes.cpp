/*
 * Turns the simulator's stored plans and nodes into the values the panels' replies carry, and
 * supplies the encoders that go with them. Plans take one of three JSON forms, built from the same
 * price array with different units and keys. Nodes are filtered by group and sorted, and their row
 * values are read leniently because a column may hold a number or a text. Apart from the random
 * choice in servedPort(), results depend on the arguments alone.
 */
#include "panel/panel_shapes.h"

#include "models/json_text.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QUrl>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace testbed {

using json = nlohmann::ordered_json;

namespace {

QString textOf(const json& v) {
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    if (v.is_null()) return QString();
    return QString::fromStdString(json_text::dump(v));
}

// Follows PHP for simple values: 0, "" and "0" are false, while "00" is true. Null, lists and
// objects count as false here.
bool truthy(const json& v) {
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0;
    if (v.is_string()) return !v.get<std::string>().empty() && v.get<std::string>() != "0";
    return false;
}

}  // namespace

json yuan(qint64 fen) {
    // 2000 fen gives the integer 20, while 1990 gives 19.9.
    if (fen % 100 == 0) return json(fen / 100);
    return json(double(fen) / 100.0);
}

json textListOrNull(const std::optional<QStringList>& list) {
    if (!list) return nullptr;
    json out = json::array();
    for (const QString& t : *list) out.push_back(t.toStdString());
    return out;
}

json planModel(const PanelPlan& p, PanelFlavour flavour) {
    if (!isXBoard(flavour)) {
        json row{{"id", p.id},
                 {"group_id", p.groupId},
                 {"transfer_enable", p.transferEnable},
                 {"name", p.name.toStdString()},
                 {"speed_limit", orNull(p.speedLimit)},
                 {"show", p.show ? 1 : 0},
                 {"sort", orNull(p.sort)},
                 {"renew", p.renew ? 1 : 0},
                 {"content", p.content.toStdString()}};
        // Every period gets a key here, null when it has no price. The XBoard form below leaves
        // unpriced periods out of its map, so a client sees a missing key there. Keys keep the
        // order in which they are added.
        for (int i = 0; i < int(PricePeriod::count); ++i) {
            const auto& fen = p.prices[size_t(i)];
            row[legacyPeriodKey(PricePeriod(i))] = fen ? json(*fen) : json(nullptr);
        }
        row["reset_traffic_method"] = orNull(p.resetTrafficMethod);
        row["capacity_limit"] = orNull(p.capacityLimit);
        row["created_at"] = p.createdAt;
        row["updated_at"] = p.updatedAt;
        return row;
    }
    json prices = json::object();
    for (int i = 0; i < int(PricePeriod::count); ++i) {
        if (const auto& fen = p.prices[size_t(i)]) prices[periodKey(PricePeriod(i))] = yuan(*fen);
    }
    return json{{"id", p.id},
                {"group_id", p.groupId},
                {"transfer_enable", p.transferEnable},
                {"name", p.name.toStdString()},
                {"speed_limit", orNull(p.speedLimit)},
                {"show", p.show},
                {"sort", orNull(p.sort)},
                {"renew", p.renew},
                {"content", p.content.toStdString()},
                {"reset_traffic_method", orNull(p.resetTrafficMethod)},
                {"capacity_limit", orNull(p.capacityLimit)},
                {"prices", prices},
                {"sell", p.sell ? 1 : 0},
                {"device_limit", orNull(p.deviceLimit)},
                {"tags", textListOrNull(p.tags)},
                {"created_at", p.createdAt},
                {"updated_at", p.updatedAt}};
}

json planResource(const PanelPlan& p) {
    json out{{"id", p.id},
             {"group_id", p.groupId},
             {"name", p.name.toStdString()},
             {"tags", textListOrNull(p.tags)},
             {"content", p.content.toStdString()}};
    for (int i = 0; i < int(PricePeriod::count); ++i) {
        const auto& fen = p.prices[size_t(i)];
        // The resource multiplies the stored yuan by 100 in floating point.
        out[legacyPeriodKey(PricePeriod(i))] = fen ? json((double(*fen) / 100.0) * 100.0) : json(nullptr);
    }
    json capacity = orNull(p.capacityLimit);
    // A limit of 0 or less is sent as text, so the column can be a number, a text or null: 5 stays
    // 5, 0 becomes "Sold out", and an unset limit stays null.
    if (p.capacityLimit && *p.capacityLimit <= 0) capacity = "Sold out";
    out["capacity_limit"] = capacity;
    out["transfer_enable"] = p.transferEnable;
    out["speed_limit"] = orNull(p.speedLimit);
    out["device_limit"] = orNull(p.deviceLimit);
    out["show"] = p.show;
    out["sell"] = p.sell;
    out["renew"] = p.renew;
    out["reset_traffic_method"] = orNull(p.resetTrafficMethod);
    out["sort"] = orNull(p.sort);
    out["created_at"] = p.createdAt;
    out["updated_at"] = p.updatedAt;
    return out;
}

// The pointers lead into state.servers, so they must not be kept across a change to that list.
std::vector<const PanelServer*> visibleServers(const PanelState& state, const PanelUser& user) {
    std::vector<const PanelServer*> out;
    const QString group = QString::number(user.groupId);
    for (const PanelServer& s : state.servers) {
        if (!truthy(s.row.value("show", json(0)))) continue;
        // group_ids wins whenever the row has it, and group_id is read only without it. A value
        // that is not a list hides the node from everyone.
        const json groups = s.row.contains("group_ids") ? s.row["group_ids"] : s.row.value("group_id", json(nullptr));
        if (!groups.is_array()) continue;
        const bool inGroup =
            std::any_of(groups.begin(), groups.end(), [&](const json& g) { return textOf(g) == group; });
        if (inGroup) out.push_back(&s);
    }
    const auto sortOf = [](const PanelServer* s) {
        const json v = s->row.value("sort", json(0));
        // A missing or non-numeric sort counts as 0. The stable sort below keeps nodes of equal
        // rank in their stored order.
        return v.is_number() ? v.get<double>() : 0.0;
    };
    std::stable_sort(out.begin(), out.end(),
                     [&sortOf](const PanelServer* a, const PanelServer* b) { return sortOf(a) < sortOf(b); });
    return out;
}

// A node that has never checked in is offline; one whose last check is exactly 300 back still
// counts as online.
bool isOnline(const PanelServer& server, qint64 now) { return server.lastCheckAt && now - *server.lastCheckAt <= 300; }

// The online state is part of the key, so the key changes when a node goes on or off line even if
// its row stays the same. Missing id or updated_at columns read as 0.
QString cacheKey(const PanelServer& server, qint64 now) {
    return QStringLiteral("%1-%2-%3-%4")
        .arg(server.type, textOf(server.row.value("id", json(0))), textOf(server.row.value("updated_at", json(0))))
        .arg(isOnline(server, now) ? 1 : 0);
}

int servedPort(const json& port) {
    if (port.is_number()) return port.get<int>();
    const QString text = textOf(port);
    const QStringList range = text.split(QLatin1Char('-'));
    if (range.size() == 2) {
        const int lo = range[0].trimmed().toInt(), hi = range[1].trimmed().toInt();
        // Both ends can come up: for "20000-30000" the bound is 10001, which adds 0 to 10000. Each
        // call draws anew, so call once and keep the result where one reply needs the same port
        // twice.
        if (hi > lo) return lo + int(QRandomGenerator::global()->bounded(hi - lo + 1));
    }
    return text.toInt();
}

QString ss2022Password(const QString& cipher, qint64 createdAt, const QString& uuid) {
    // Counts characters of text, not digest bytes: the hex digits themselves are encoded. 16
    // characters give 24 in Base64, 32 give 44. Any cipher but the one named here uses 32, and the
    // uuid's dashes count among its characters.
    const int n = cipher == QLatin1String("2022-blake3-aes-128-gcm") ? 16 : 32;
    const QByteArray md5 = QCryptographicHash::hash(QByteArray::number(createdAt), QCryptographicHash::Md5).toHex();
    return QString::fromLatin1(md5.left(n).toBase64()) + QLatin1Char(':') +
           QString::fromLatin1(uuid.left(n).toUtf8().toBase64());
}

QString rawUrlEncode(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text, {}, {})); }

QString formUrlEncode(const QString& text) {
    // Spaces are spared from encoding and then turned into "+". A real plus is already "%2B" by
    // that time, so the two can't be confused. "~" is listed because Qt would otherwise leave it
    // as it is.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, " ", "~")).replace(QLatin1Char(' '), QLatin1Char('+'));
}

QString buildQuery(const QList<QPair<QString, QString>>& pairs) {
    QStringList out;
    for (const auto& [k, v] : pairs) {
        // The key goes with its empty value: a="x y" and b="" give "a=x+y". Order follows the
        // list.
        if (v.isEmpty()) continue;
        out << QString::fromLatin1(QUrl::toPercentEncoding(k)) + QLatin1Char('=') +
                   QString::fromLatin1(QUrl::toPercentEncoding(v, " ")).replace(QLatin1Char(' '), QLatin1Char('+'));
    }
    return out.join(QLatin1Char('&'));
}

QString trafficText(qint64 bytes) {
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
    double v = double(bytes);
    int i = 0;
    // Divides by 1024 until the value is below it: 1536 gives "1.50 KB". The bound of 4 keeps the
    // index inside the unit table, so larger amounts stay in TB. Negative amounts are not scaled
    // and show in B.
    while (v >= 1024 && i < 4) {
        v /= 1024;
        ++i;
    }
    return QString::number(v, 'f', 2) + QLatin1Char(' ') + QLatin1String(units[i]);
}

}  // namespace testbed
