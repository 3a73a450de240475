#pragma once
// The client's key-value preferences: one JSON file in the application-support folder, read
// once and written whole (atomically) after changes. A change is in memory at once, for every
// reader; the file is written by one thread of the store's own, in the order of the changes,
// so no caller (the window's event loop above all) waits for a disk unless it asks to. Changes
// made while a write is pending go out together in the next one. The version each write
// replaces stays beside it as the last good copy, which is read when the file itself is
// damaged or missing; a damaged file is moved aside under a name with the time, never
// overwritten.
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

    // What a change answers: whether the file holds it. Asking (written()) waits for the write
    // that carries the change, so the call says where a caller waits for the disk; a caller that
    // does not ask does not wait.
    class Saved {
    public:
        bool written() const;
        struct Answer;  // the store's own

    private:
        friend class Preferences;
        explicit Saved(std::shared_ptr<const Answer> answer) : m_answer(std::move(answer)) {}
        static Saved answered(bool written);
        std::shared_ptr<const Answer> m_answer;
    };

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
    // Each setter answers whether the file holds the value once written; the value is kept in
    // memory either way (the file keeps its old content when the write fails).
    Saved setString(const QString& key, const QString& value);
    Saved setBool(const QString& key, bool value);
    Saved setInt(const QString& key, qint64 value);
    Saved setStringList(const QString& key, const QStringList& value);
    // False when the file could not be written without the key.
    Saved remove(const QString& key);
    bool contains(const QString& key) const;

    // Credentials: kept only as the Base64 text of what the data protection makes of their
    // UTF-8 bytes. A value that does not unprotect (another user, a lost key, damage) reads
    // as absent; there is no clear-text fallback.
    std::optional<QString> getProtected(const QString& key) const;
    // False when the value could not be protected (the key is then removed) or written.
    Saved setProtected(const QString& key, const QString& value);

    // Returns once every change made so far is in the file, or its write has failed: before
    // the process ends, or before another reader of the file (a new start) opens it.
    void waitForWrites() const;
    // The write's name for off_loop's observer, which sees it begin on the thread it runs on.
    static constexpr char kWriteWork[] = "preferences written";

    // The file the store lives in, and its last good copy.
    static QString filePath();
    static QString lastGoodPath();
    // Waits for the pending writes and drops the in-memory copy; the next access re-reads the
    // file (e.g. after the application-support folder was pointed elsewhere).
    static void resetForTesting();

private:
    struct Writer;
    struct Job;

    Preferences();
    ~Preferences();
    void ensureLoaded() const;  // caller holds m_mutex
    Saved store(const QString& key, nlohmann::ordered_json value);
    // Caller holds m_mutex: hands the store as it now is to the writer. With forgetPrevious
    // the last good copy becomes that version too, so a removed value (a session after its
    // sign-out) cannot come back from it.
    Saved save(bool forgetPrevious = false);
    // The writer's thread: each job in turn, until the store goes.
    void writeLoop();
    bool write(const Job& job);
    static void report(Trouble trouble);

    mutable std::recursive_mutex m_mutex;
    mutable bool m_loaded = false;
    // Behind pointers so the header needs only the names of the JSON type and the writer.
    std::unique_ptr<nlohmann::ordered_json> m_values;
    std::unique_ptr<Writer> m_writer;
};
