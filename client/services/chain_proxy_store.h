#pragma once
// The chain proxies' store. The stored list holds proxy passwords, so it lives in the
// preferences only in protected form.
#include "models/chain_proxy.h"
#include "models/json_list.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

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
