#pragma once
// The user's chain proxies (an upstream SOCKS or HTTP proxy reached through one of the
// subscription's outbounds); services/chain_proxy_store.h keeps them.
#include "models/json_list.h"

#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

struct ChainProxy {
    QString name;                            // the outbound tag; unique among chain proxies
    QString type = QStringLiteral("socks");  // socks or http
    QString server;
    qint64 port = 0;
    QString username;
    QString password;
    QString detour;  // the automatic group, a region group or a node tag
    bool enabled = true;

    // Lenient: wrong types take the defaults; a blank detour means the automatic group.
    static ChainProxy fromJson(const nlohmann::ordered_json& map);
    nlohmann::ordered_json toJson() const;

    bool operator==(const ChainProxy&) const = default;
};
