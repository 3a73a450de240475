#pragma once
// The client's key-value preferences: one JSON file in the application-support folder, read
// once and written whole (atomically) after every change.
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <mutex>
#include <optional>

class Preferences {
public:
    static Preferences& instance();

    std::optional<QString> getString(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    // A list of texts (items that are not texts are skipped).
    std::optional<QStringList> getStringList(const QString& key) const;
    // Each setter answers whether the file now holds the value; the value is kept in memory
    // either way (the file keeps its old content when the write fails).
    bool setString(const QString& key, const QString& value);
    bool setBool(const QString& key, bool value);
    bool setInt(const QString& key, qint64 value);
    bool setStringList(const QString& key, const QStringList& value);
    void remove(const QString& key);
    bool contains(const QString& key) const;

    // Credentials: kept only as the Base64 text of what the data protection makes of their
    // UTF-8 bytes. A value that does not unprotect (another user, a lost key, damage) reads
    // as absent; there is no clear-text fallback.
    std::optional<QString> getProtected(const QString& key) const;
    // False when the value could not be protected (the key is then removed) or written.
    bool setProtected(const QString& key, const QString& value);

    // The file the store lives in.
    static QString filePath();
    // Drops the in-memory copy; the next access re-reads the file (e.g. after the
    // application-support folder was pointed elsewhere).
    static void resetForTesting();

private:
    Preferences() = default;
    void ensureLoaded() const;  // caller holds m_mutex
    bool store(const QString& key, nlohmann::ordered_json value);
    bool save() const;  // caller holds m_mutex

    mutable std::recursive_mutex m_mutex;
    mutable bool m_loaded = false;
    mutable nlohmann::ordered_json m_values = nlohmann::ordered_json::object();
};
