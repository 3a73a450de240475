#include "services/preferences.h"

#include "platform/app_logger.h"
#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "platform/protector.h"

#include <QDir>
#include <QFile>
#include <nlohmann/json.hpp>

namespace {
const app_logger::LogArea kLog("Preferences");
}  // namespace

namespace {

constexpr auto kFileName = "preferences.json";

std::string keyOf(const QString& key) { return key.toStdString(); }

}  // namespace

Preferences& Preferences::instance() {
    static Preferences prefs;
    return prefs;
}

QString Preferences::filePath() { return QDir(app_paths::appSupportDir()).filePath(QString::fromLatin1(kFileName)); }

void Preferences::resetForTesting() {
    auto& p = instance();
    std::lock_guard lock(p.m_mutex);
    p.m_loaded = false;
    p.m_values = nlohmann::ordered_json::object();
}

void Preferences::ensureLoaded() const {
    if (m_loaded) return;
    m_loaded = true;
    m_values = nlohmann::ordered_json::object();
    QFile file(filePath());
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly)) {
        kLog.warning(QStringLiteral("cannot read: %1").arg(app_logger::redact(file.errorString())));
        return;
    }
    const QByteArray bytes = file.readAll();
    auto doc = nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (doc.is_object()) {
        m_values = std::move(doc);
    } else {
        kLog.warning(QStringLiteral("file is not a JSON map; starting empty"));
    }
}

bool Preferences::save() const {
    const std::string text = m_values.dump();
    QString error;
    if (atomic_file::writeFile(filePath(), QByteArray::fromStdString(text), &error)) return true;
    kLog.warning(QStringLiteral("write failed: %1").arg(app_logger::redact(error)));
    return false;
}

std::optional<QString> Preferences::getString(const QString& key) const {
    std::lock_guard lock(m_mutex);
    ensureLoaded();
    const auto it = m_values.find(keyOf(key));
    if (it == m_values.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

std::optional<bool> Preferences::getBool(const QString& key) const {
    std::lock_guard lock(m_mutex);
    ensureLoaded();
    const auto it = m_values.find(keyOf(key));
    if (it == m_values.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

std::optional<qint64> Preferences::getInt(const QString& key) const {
    std::lock_guard lock(m_mutex);
    ensureLoaded();
    const auto it = m_values.find(keyOf(key));
    if (it == m_values.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<qint64>();
}

std::optional<QStringList> Preferences::getStringList(const QString& key) const {
    std::lock_guard lock(m_mutex);
    ensureLoaded();
    const auto it = m_values.find(keyOf(key));
    if (it == m_values.end() || !it->is_array()) return std::nullopt;
    QStringList out;
    for (const auto& item : *it)
        if (item.is_string()) out << QString::fromStdString(item.get<std::string>());
    return out;
}

bool Preferences::store(const QString& key, nlohmann::ordered_json value) {
    std::lock_guard lock(m_mutex);
    ensureLoaded();
    m_values[keyOf(key)] = std::move(value);
    return save();
}

bool Preferences::setString(const QString& key, const QString& value) { return store(key, value.toStdString()); }

bool Preferences::setBool(const QString& key, bool value) { return store(key, value); }

bool Preferences::setInt(const QString& key, qint64 value) { return store(key, static_cast<std::int64_t>(value)); }

bool Preferences::setStringList(const QString& key, const QStringList& value) {
    auto list = nlohmann::ordered_json::array();
    for (const QString& item : value) list.push_back(item.toStdString());
    return store(key, std::move(list));
}

void Preferences::remove(const QString& key) {
    std::lock_guard lock(m_mutex);
    ensureLoaded();
    if (m_values.erase(keyOf(key)) > 0) save();
}

bool Preferences::contains(const QString& key) const {
    std::lock_guard lock(m_mutex);
    ensureLoaded();
    return m_values.contains(keyOf(key));
}

std::optional<QString> Preferences::getProtected(const QString& key) const {
    const auto stored = getString(key);
    if (!stored) return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(stored->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || stored->isEmpty()) return std::nullopt;
    const auto plain = data_protection::protector().unprotect(
        std::string_view(decoded.decoded.constData(), static_cast<size_t>(decoded.decoded.size())));
    if (!plain) {
        // Damaged, or protected by another user or machine: the value is gone, and says so.
        kLog.warning(
            QStringLiteral("\"%1\" cannot be unprotected (damaged or not this user's); treated as absent").arg(key));
        return std::nullopt;
    }
    return QString::fromUtf8(plain->data(), static_cast<qsizetype>(plain->size()));
}

bool Preferences::setProtected(const QString& key, const QString& value) {
    const QByteArray utf8 = value.toUtf8();
    const auto blob =
        data_protection::protector().protect(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
    if (!blob) {
        // Never fall back to the clear text; an old value under the key would be stale.
        kLog.warning(QStringLiteral("cannot protect \"%1\"; value not stored").arg(key));
        remove(key);
        return false;
    }
    return setString(key, QString::fromLatin1(QByteArray::fromStdString(*blob).toBase64()));
}
