#pragma once
// The client's key-value preferences: one JSON file in the application-support folder, read
// once and written whole (atomically) after every change. The version each write replaces
// stays beside it as the last good copy, which is read when the file itself is damaged or
// missing; a damaged file is moved aside under a name with the time, never overwritten.
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class Preferences {
public:
    static Preferences& instance();

    // What the user needs to hear of, once each: a write failed (told again only after a
    // write succeeded in between), or the file was damaged and nothing of it could be read.
    enum class Trouble { notSaved, notRecovered };
    // How the user is told; it runs on the main thread, also for trouble met before it was
    // set (none until then).
    static void setTroubleListener(std::function<void(Trouble)> listener);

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
    // False when the file could not be written without the key.
    bool remove(const QString& key);
    bool contains(const QString& key) const;

    // Credentials: kept only as the Base64 text of what the data protection makes of their
    // UTF-8 bytes. A value that does not unprotect (another user, a lost key, damage) reads
    // as absent; there is no clear-text fallback.
    std::optional<QString> getProtected(const QString& key) const;
    // False when the value could not be protected (the key is then removed) or written.
    bool setProtected(const QString& key, const QString& value);

    // The file the store lives in, and its last good copy.
    static QString filePath();
    static QString lastGoodPath();
    // Drops the in-memory copy; the next access re-reads the file (e.g. after the
    // application-support folder was pointed elsewhere).
    static void resetForTesting();

private:
    Preferences();
    ~Preferences();
    void ensureLoaded() const;  // caller holds m_mutex
    bool store(const QString& key, nlohmann::ordered_json value);
    // Caller holds m_mutex. With forgetPrevious the last good copy becomes this version too,
    // so a removed value (a session after its sign-out) cannot come back from it.
    bool save(bool forgetPrevious = false) const;
    static void report(Trouble trouble);

    mutable std::recursive_mutex m_mutex;
    mutable bool m_loaded = false;
    mutable bool m_saveFailing = false;
    // Behind a pointer so the header needs only the JSON type's name.
    std::unique_ptr<nlohmann::ordered_json> m_values;
};
