#pragma once
// The user's chain proxies (an upstream SOCKS or HTTP proxy reached through one of the
// subscription's outbounds). The stored list holds proxy passwords, so it lives in the
// preferences only in protected form.
#include "models/json_list.h"

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

struct ChainProxy {
    QString name;    // the outbound tag; unique among chain proxies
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

class ChainProxyStore {
public:
    static inline const QString kPreferenceKey = QStringLiteral("custom_chain_proxies");

    // Never fails: a value that neither unprotects nor is a clear JSON list (one written by an
    // older build) loads as an empty list.
    static QCoro::Task<QList<ChainProxy>> load();
    // Replaces the stored list, always protected; throws when it cannot be protected or
    // written, and the earlier list then stays what a load gives.
    static QCoro::Task<void> save(QList<ChainProxy> proxies);
    // The enabled proxies, in order, in stored form.
    static QCoro::Task<JsonList> loadForConfig();
};
