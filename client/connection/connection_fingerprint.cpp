// The node-set fingerprint that decides between keeping, reloading and starting the core.
#include "connection/connection.h"
#include "models/json_text.h"

#include <QCryptographicHash>
#include <nlohmann/json.hpp>

#include <algorithm>

QString Connection::fingerprintOf(const NodeList& nodes) {
    QStringList parts;
    parts.reserve(qsizetype(nodes.size()));
    for (const NodeRecord& record : nodes) {
        // Everything the node's outbound is built from (credentials, TLS, transport) goes into
        // the digest; the name only makes the tag and is left out. The part keeps address, port
        // and protocol readable, and the digest keeps the credentials out of it.
        nlohmann::ordered_json outbound = record.toJson();
        outbound.erase("name");
        const QByteArray digest =
            QCryptographicHash::hash(QByteArray::fromStdString(json_text::dump(outbound)), QCryptographicHash::Sha256)
                .toHex();
        const std::string_view protocol = nodeProtocolName(record.protocol());
        parts << QString::fromStdString(record.address.str()) + QLatin1Char(':') + QString::number(record.port) +
                     QLatin1Char(':') + QString::fromLatin1(protocol.data(), qsizetype(protocol.size())) +
                     QLatin1Char(':') + QString::fromLatin1(digest);
    }
    std::sort(parts.begin(), parts.end());
    return parts.join(QLatin1Char('|'));
}
