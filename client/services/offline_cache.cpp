#include "services/offline_cache.h"

#include "models/json_text.h"
#include "platform/app_logger.h"
#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "services/crypto_helper.h"
#include "services/off_loop.h"
#include "services/preferences.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <nlohmann/json.hpp>

#include <stdexcept>

namespace {
const app_logger::LogArea kLog("OfflineCache");
}  // namespace

namespace {

using Json = nlohmann::ordered_json;

const QString kHashKey = QStringLiteral("offline_cache_hash");
const QString kSavedAtKey = QStringLiteral("offline_cache_saved_at");

QString errorText(const std::exception& e) { return app_logger::redact(QString::fromUtf8(e.what())); }

// The file's plain text and its digest.
struct Snapshot {
    QByteArray plain;
    QString digest;
};

// Thousands of nodes take a while to write out, digest and seal: these run off the event loop.
// Plain functions handing a task back: a closure made inside a co_await expression is
// destroyed twice by the compiler in use.
QCoro::Task<Snapshot> serialise(NodeList nodes, Json subscribe) {
    return off_loop::run([nodes = std::move(nodes), subscribe = std::move(subscribe)]() mutable {
        Json doc = Json::object();
        doc["v"] = 1;
        doc["subscribe"] = std::move(subscribe);
        Json list = Json::array();
        list.get_ref<Json::array_t&>().reserve(nodes.size());
        for (const NodeRecord& node : nodes) list.push_back(node.toJson());
        doc["nodes"] = std::move(list);
        Snapshot out;
        out.plain = QByteArray::fromStdString(json_text::dump(doc));
        out.digest = QString::fromLatin1(QCryptographicHash::hash(out.plain, QCryptographicHash::Sha256).toHex());
        return out;
    });
}

// The digest and the saved-at time are kept off the loop with the file they vouch for: the
// digest's removal (and a fresh key the file is sealed with) waits for the disk before the
// file changes. True when the file was written, false when the same content was there already.
QCoro::Task<bool> store(Snapshot snapshot, QString password, QString path, qint64 now) {
    return off_loop::run(OfflineCache::kStoreWork, [snapshot = std::move(snapshot), password, path, now] {
        auto& prefs = Preferences::instance();
        if (prefs.getString(kHashKey) == snapshot.digest && QFileInfo(path).isFile()) {
            prefs.setInt(kSavedAtKey, now);
            return false;
        }
        // The digest vouches for the file on disk; it goes before the file changes and comes
        // back only once the new file is wholly in place, so a failed write is never confirmed.
        prefs.remove(kHashKey);
        prefs.waitForWrites();
        QString error;
        if (!atomic_file::writeFile(path, CryptoHelper::encryptToBytes(snapshot.plain, password), &error))
            throw std::runtime_error(error.toStdString());
        prefs.setString(kHashKey, snapshot.digest);
        prefs.setInt(kSavedAtKey, now);
        return true;
    });
}

}  // namespace

QString OfflineCache::file() { return QDir(app_paths::appSupportDir()).filePath(QStringLiteral("offline_cache.json")); }

QString OfflineCache::key() { return CryptoHelper::localFilePassword(); }

QString OfflineCache::formatTime(const QDateTime& time) {
    return QStringLiteral("%1-%2").arg(time.date().year()).arg(time.toString(QStringLiteral("MM-dd HH:mm")));
}

QCoro::Task<void> OfflineCache::save(NodeList nodes, nlohmann::ordered_json subscribe) {
    if (nodes.empty()) co_return;
    try {
        const size_t count = nodes.size();
        Snapshot snapshot = co_await serialise(std::move(nodes), std::move(subscribe));
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const QString password = key();
        const QString path = file();
        if (!co_await store(std::move(snapshot), password, path, now)) co_return;
        kLog.debug(QStringLiteral("saved %1 nodes").arg(count));
    } catch (const std::exception& e) {
        kLog.warning(QStringLiteral("save failed: %1").arg(errorText(e)));
    }
}

QCoro::Task<std::optional<OfflineSnapshot>> OfflineCache::load() {
    const QString path = file();
    if (!QFileInfo(path).isFile()) co_return std::nullopt;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        // Unreadable for now (locked, permissions): not proof of damage, so it stays.
        kLog.warning(QStringLiteral("load failed: %1").arg(app_logger::redact(f.errorString())));
        co_return std::nullopt;
    }
    const QString text = QString::fromUtf8(f.readAll());
    const QDateTime modified = QFileInfo(path).lastModified();
    f.close();
    bool damaged = false;
    try {
        const QByteArray plain = co_await CryptoHelper::decryptAsync(text, key());
        const Json doc = json_text::parse(std::string_view(plain.constData(), plain.size()));
        if (!doc.is_object() || !doc.contains("subscribe") || !doc["subscribe"].is_object() || !doc.contains("nodes") ||
            !doc["nodes"].is_array()) {
            removeAll();
            co_return std::nullopt;
        }
        OfflineSnapshot snapshot;
        snapshot.subscribe = doc["subscribe"];
        // Elements that are no node record (a text, a map of no known protocol) are left out.
        for (const auto& node : doc["nodes"])
            if (auto record = NodeRecord::fromJson(node)) snapshot.nodes.push_back(std::move(*record));
        const auto savedAt = Preferences::instance().getInt(kSavedAtKey);
        snapshot.cachedAt = savedAt ? QDateTime::fromMSecsSinceEpoch(*savedAt).toLocalTime() : modified;
        co_return snapshot;
    } catch (const std::exception& e) {
        // Under another installation's password, or damaged: it can never open again.
        kLog.warning(QStringLiteral("load failed: %1").arg(errorText(e)));
        damaged = true;
    }
    if (damaged) removeAll();
    co_return std::nullopt;
}

QCoro::Task<std::optional<QDateTime>> OfflineCache::peek() {
    try {
        const auto savedAt = Preferences::instance().getInt(kSavedAtKey);
        if (!savedAt || !QFileInfo(file()).isFile()) co_return std::nullopt;
        co_return QDateTime::fromMSecsSinceEpoch(*savedAt).toLocalTime();
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> OfflineCache::clear() {
    removeAll();
    co_return;
}

void OfflineCache::removeAll() {
    try {
        auto& prefs = Preferences::instance();
        prefs.remove(kHashKey);
        prefs.remove(kSavedAtKey);
        QFile f(file());
        if (f.exists() && !f.remove()) throw std::runtime_error(f.errorString().toStdString());
    } catch (const std::exception& e) {
        kLog.warning(QStringLiteral("clear failed: %1").arg(errorText(e)));
    }
}
