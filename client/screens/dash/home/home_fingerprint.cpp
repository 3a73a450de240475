// The node-set fingerprint that decides between keeping, reloading and starting the core.
#include "screens/dash/home/home_page_state.h"

#include <QCryptographicHash>

#include <algorithm>

namespace {

using Json = nlohmann::ordered_json;

// The first key present and not null wins. A value that is no string is dumped, so a port of 443
// and one of "443" give the same text.
QString textOf(const Json& record, const char* key, const char* fallbackKey) {
    for (const char* k : {key, fallbackKey}) {
        const auto it = record.find(k);
        if (it == record.end() || it->is_null()) continue;
        return it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
    }
    return {};
}

}  // namespace

QString HomePageState::fingerprintOf(const NodeList& nodes) {
    QStringList parts;
    parts.reserve(qsizetype(nodes.size()));
    for (const NodeRecord& record : nodes) {
        Json rest = record;
        // The name stays out of the digest, so a renamed node alone leaves the fingerprint as it
        // was.
        if (rest.is_object()) rest.erase("name");
        const QByteArray digest =
            QCryptographicHash::hash(QByteArray::fromStdString(rest.dump()), QCryptographicHash::Sha256).toHex();
        parts << textOf(record, "address", "server") + QLatin1Char(':') + textOf(record, "port", "server_port") +
                     QLatin1Char(':') + textOf(record, "protocol", "type") + QLatin1Char(':') +
                     QString::fromLatin1(digest);
    }
    // Sorted, so the same nodes listed in another order give the same fingerprint; an empty list
    // gives an empty string.
    std::sort(parts.begin(), parts.end());
    return parts.join(QLatin1Char('|'));
}
