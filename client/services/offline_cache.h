#pragma once
// The last good subscription and node list, kept in one encrypted file so the core can run
// when the panel cannot be reached.
#include "models/node_record.h"

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <optional>

struct OfflineSnapshot {
    nlohmann::ordered_json subscribe = nlohmann::ordered_json::object();
    NodeList nodes;
    QDateTime cachedAt;  // local time
};

class OfflineCache {
public:
    // Writes the snapshot unless the same content is already on disk, in which case only the
    // saved-at time moves. An empty node list does nothing. Never throws.
    static QCoro::Task<void> save(NodeList nodes, nlohmann::ordered_json subscribe);
    // The snapshot; nothing when there is none or it does not open (then it is removed).
    static QCoro::Task<std::optional<OfflineSnapshot>> load();
    // When the snapshot was last saved, without reading it.
    static QCoro::Task<std::optional<QDateTime>> peek();
    static QCoro::Task<void> clear();
    // 2026-01-05 21:05, from the value as given (no time-zone conversion).
    static QString formatTime(const QDateTime& time);

    static QString filePath() { return file(); }
    // The file written with the preferences that vouch for it, off the event loop; named for
    // the tests.
    static constexpr char kStoreWork[] = "offline snapshot store";

private:
    static QString file();
    static QString key();
    static void removeAll();
};
