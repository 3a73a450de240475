/*
 * Keeps the settings as one JSON map in memory and writes the whole map to disk from a thread of
 * its own. Setters change the map under m_mutex and queue a job through save(); the Saved handle
 * they return waits for that job's answer. The first access loads the main file or, failing that,
 * its last good copy, and moves damaged files aside. Locks are taken in the order m_mutex, then
 * the writer's mutex, so the writer lets go of its own before it reads the map.
 */
#include "services/preferences.h"

#include "models/json_text.h"
#include "platform/app_logger.h"
#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "platform/protector.h"
#include "services/off_loop.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <thread>
#include <vector>

namespace {
const app_logger::LogArea kLog("Preferences");
}  // namespace

namespace {

const QLatin1String kFileName("preferences.json");
const QLatin1String kLastGoodName("preferences.json.last-good");

std::string keyOf(const QString& key) { return key.toStdString(); }

// Troubles reported with no listener set, or before the application object exists, wait in
// pending, each kind at most once.
struct TroubleLine {
    std::mutex mutex;
    std::function<void(Preferences::Trouble)> listener;
    std::vector<Preferences::Trouble> pending;
};

TroubleLine& troubleLine() {
    static TroubleLine line;
    return line;
}

// Queued to the main thread: a write may happen on any thread, under the store's lock.
void deliver(const std::function<void(Preferences::Trouble)>& listener, Preferences::Trouble trouble) {
    // The closure holds its own copy of the listener and runs from the event loop, not inside the
    // reporting call, so the listener may use the preferences without meeting a lock its own
    // thread holds.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [listener, trouble] { listener(trouble); }, Qt::QueuedConnection);
}

enum class Found { absent, good, damaged };

// One copy of the store: absent, a JSON map, or anything else (unreadable, cut short, empty,
// not JSON, another kind of JSON value), with what was wrong.
Found readStore(const QString& path, nlohmann::ordered_json* values, QString* problem) {
    // Writes to values only when the answer is good, and to problem only when it is damaged.
    QFile file(path);
    if (!file.exists()) return Found::absent;
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = file.errorString();
        return Found::damaged;
    }
    const QByteArray bytes = file.readAll();
    // readAll() returns what it got before an error, so only error() tells a failed read from a
    // short file.
    if (file.error() != QFileDevice::NoError) {
        *problem = file.errorString();
        return Found::damaged;
    }
    auto doc = json_text::parseOrDiscarded(std::string_view(bytes.constData(), bytes.size()));
    if (doc.is_object()) {
        *values = std::move(doc);
        return Found::good;
    }
    *problem = bytes.isEmpty()      ? QStringLiteral("empty")
               : doc.is_discarded() ? QStringLiteral("not JSON (%1 bytes)").arg(bytes.size())
                                    : QStringLiteral("not a JSON map");
    return Found::damaged;
}

// Moved, never copied or rewritten: whatever is left of it stays for whoever can mend it.
void setAside(const QString& path) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = path + QStringLiteral(".damaged-") + stamp;
    // The stamp counts seconds, so a second file set aside within the same one gets -2 at its end,
    // the next -3.
    for (int n = 2; QFile::exists(aside); ++n) aside = path + QStringLiteral(".damaged-%1-%2").arg(stamp).arg(n);
    if (QFile::rename(path, aside)) {
        kLog.warning(QStringLiteral("kept the damaged file as %1").arg(QFileInfo(aside).fileName()));
    } else {
        kLog.warning(QStringLiteral("cannot move the damaged file %1 aside").arg(QFileInfo(path).fileName()));
    }
}

}  // namespace

struct Preferences::Saved::Answer {
    std::shared_future<bool> written;
};

// Blocks until the writer has dealt with the job. Never call it with m_mutex held: write() needs
// that mutex to read the map, and both would wait for good.
bool Preferences::Saved::written() const { return m_answer->written.get(); }

Preferences::Saved Preferences::Saved::answered(bool written) {
    std::promise<bool> promise;
    promise.set_value(written);
    return Saved(std::make_shared<const Answer>(Answer{promise.get_future().share()}));
}

// One write to come: the files it goes to (as they were named when the change was made) and
// the answer every change it carries waits for.
struct Preferences::Job {
    QString path;
    QString lastGoodPath;
    // Set when a key was removed, so that the last good copy is overwritten too and does not keep
    // the value.
    bool forgetPrevious = false;
    std::promise<bool> written;
    std::shared_ptr<const Saved::Answer> answer;
};

// The mutex guards the queue, writing, ending and the start of the thread. An empty queue with
// writing set means the last job is still on its way to disk, so waiting for idle tests both.
struct Preferences::Writer {
    std::mutex mutex;
    std::condition_variable wake;  // a job, or the end
    std::condition_variable idle;  // nothing pending or being written
    std::deque<Job> jobs;          // none of them begun
    bool writing = false;
    bool ending = false;
    // The writer's own: a failure is told once until a write goes through again.
    bool saveFailing = false;
    std::thread thread;
};

Preferences::Preferences()
    : m_values(std::make_unique<nlohmann::ordered_json>(nlohmann::ordered_json::object())),
      m_writer(std::make_unique<Writer>()) {
    // The writer may still log and report while the store goes at the process's end: what it
    // uses is made first, so it goes last.
    app_logger::appLogger();
    troubleLine();
    off_loop::seams::observer();
}

// Nothing is lost: what is pending is written before the thread ends.
Preferences::~Preferences() {
    Writer& w = *m_writer;
    {
        const std::lock_guard lock(w.mutex);
        // Set under the mutex, so the writer cannot miss it between testing its condition and
        // going to sleep; the mutex is free again before the join, since the writer needs it for
        // the remaining jobs.
        w.ending = true;
    }
    w.wake.notify_all();
    if (w.thread.joinable()) w.thread.join();
}

Preferences& Preferences::instance() {
    static Preferences prefs;
    return prefs;
}

QString Preferences::filePath() { return QDir(app_paths::appSupportDir()).filePath(kFileName); }

QString Preferences::lastGoodPath() { return QDir(app_paths::appSupportDir()).filePath(kLastGoodName); }

void Preferences::setTroubleListener(std::function<void(Trouble)> listener) {
    auto& line = troubleLine();
    std::lock_guard lock(line.mutex);
    line.listener = std::move(listener);
    if (!line.listener) return;
    for (const Trouble trouble : line.pending) deliver(line.listener, trouble);
    line.pending.clear();
}

void Preferences::report(Trouble trouble) {
    auto& line = troubleLine();
    std::lock_guard lock(line.mutex);
    if (line.listener && QCoreApplication::instance()) {
        deliver(line.listener, trouble);
    } else if (std::find(line.pending.begin(), line.pending.end(), trouble) == line.pending.end()) {
        line.pending.push_back(trouble);
    }
}

void Preferences::resetForTesting() {
    auto& p = instance();
    // Comes first and without m_mutex: a write begun after m_loaded is cleared would skip the file
    // and lose the change, and one under way needs m_mutex to finish.
    p.waitForWrites();
    {
        std::lock_guard lock(p.m_mutex);
        p.m_loaded = false;
        *p.m_values = nlohmann::ordered_json::object();
    }
    {
        const std::lock_guard lock(p.m_writer->mutex);
        p.m_writer->saveFailing = false;
    }
    auto& line = troubleLine();
    std::lock_guard lock(line.mutex);
    line.pending.clear();
}

void Preferences::ensureLoaded() const {
    // Every caller holds m_mutex. The flag is set before reading, so the files are not read again
    // however that turns out.
    if (m_loaded) return;
    m_loaded = true;
    *m_values = nlohmann::ordered_json::object();
    const QString mainPath = filePath();
    QString problem;
    const Found found = readStore(mainPath, m_values.get(), &problem);
    if (found == Found::good) return;
    if (found == Found::damaged) kLog.warning(QStringLiteral("%1 is damaged (%2)").arg(kFileName, problem));

    const QString lastGood = lastGoodPath();
    QString lastGoodProblem;
    const Found copy = readStore(lastGood, m_values.get(), &lastGoodProblem);
    if (copy == Found::good) {
        kLog.warning(
            QStringLiteral("%1 %2: read its last good copy")
                .arg(kFileName, found == Found::damaged ? QStringLiteral("is damaged") : QStringLiteral("is missing")));
    } else if (copy == Found::damaged) {
        kLog.warning(QStringLiteral("%1 is damaged too (%2)").arg(kLastGoodName, lastGoodProblem));
        *m_values = nlohmann::ordered_json::object();
        setAside(lastGood);
    }
    if (found == Found::damaged) setAside(mainPath);
    // Main damaged and copy missing is reported, and so is main missing and copy damaged; both
    // missing, as on a first start, is not.
    if (copy != Found::good && (found == Found::damaged || copy == Found::damaged)) {
        kLog.warning(QStringLiteral("nothing of the settings could be recovered; starting empty"));
        report(Trouble::notRecovered);
    }
}

// Called with m_mutex held, so the change and its job are one step for other threads. It only
// queues: the map is turned into text later, by write().
Preferences::Saved Preferences::save(bool forgetPrevious) {
    Writer& w = *m_writer;
    QString path = filePath();
    QString lastGood = lastGoodPath();
    const std::lock_guard lock(w.mutex);
    if (!w.thread.joinable()) w.thread = std::thread([this] { writeLoop(); });
    // A write not begun yet takes this change too: it writes the store as it is when it begins.
    if (!w.jobs.empty() && w.jobs.back().path == path) {
        // Three setters called while an earlier job is being written add one job between them, and
        // their three Saved handles share its answer.
        Job& pending = w.jobs.back();
        pending.forgetPrevious = pending.forgetPrevious || forgetPrevious;
        return Saved(pending.answer);
    }
    Job& job = w.jobs.emplace_back();
    job.path = std::move(path);
    job.lastGoodPath = std::move(lastGood);
    job.forgetPrevious = forgetPrevious;
    job.answer = std::make_shared<const Saved::Answer>(Saved::Answer{job.written.get_future().share()});
    w.wake.notify_one();
    return Saved(job.answer);
}

void Preferences::writeLoop() {
    Writer& w = *m_writer;
    std::unique_lock lock(w.mutex);
    for (;;) {
        w.wake.wait(lock, [&w] { return w.ending || !w.jobs.empty(); });
        if (w.jobs.empty()) return;
        Job job = std::move(w.jobs.front());
        w.jobs.pop_front();
        // Set in the same locked stretch as the pop; otherwise waitForWrites() could see an empty
        // queue and return before this job is on disk.
        w.writing = true;
        // write() takes m_mutex, while a setter holding m_mutex waits for this mutex in save();
        // keeping it here would block both for good.
        lock.unlock();
        bool written = false;
        try {
            written = write(job);
        } catch (const std::exception& e) {
            // The exception must not leave the thread function, which would end the process;
            // written stays false and the waiting callers still get their answer.
            kLog.warning(QStringLiteral("write failed: %1").arg(app_logger::redact(QString::fromUtf8(e.what()))));
        }
        lock.lock();
        w.writing = false;
        job.written.set_value(written);
        if (w.jobs.empty()) w.idle.notify_all();
    }
}

// On the writer's thread.
bool Preferences::write(const Job& job) {
    if (const off_loop::seams::Observer& o = off_loop::seams::observer()) o(kWriteWork);
    QByteArray text;
    {
        // Held only while the map becomes text, so getters and setters go on during the disk
        // write. A change made after this finds its job gone from the queue and gets a new one, so
        // it is not lost.
        const std::lock_guard lock(m_mutex);
        // Dropped since (a test's fresh start): the file is all there is.
        if (!m_loaded) return true;
        text = QByteArray::fromStdString(json_text::dump(*m_values));
    }
    QString error;
    // After a removal the previous file still holds the removed value, so it must not be kept as
    // the last good copy.
    const bool saved = job.forgetPrevious
                           ? atomic_file::writeFile(job.path, text, atomic_file::Access::ownerOnly, &error)
                           : atomic_file::writeFileKeepingPrevious(job.path, job.lastGoodPath, text,
                                                                   atomic_file::Access::ownerOnly, &error);
    Writer& w = *m_writer;
    if (saved) {
        w.saveFailing = false;
        // The main file holds the removal already; a copy that still has the value is only
        // logged, as the next save replaces it.
        if (job.forgetPrevious && QFileInfo::exists(job.lastGoodPath) &&
            !atomic_file::writeFile(job.lastGoodPath, text, atomic_file::Access::ownerOnly, &error))
            kLog.warning(QStringLiteral("the last good copy keeps a removed value: %1").arg(app_logger::redact(error)));
        return true;
    }
    kLog.warning(QStringLiteral("write failed: %1").arg(app_logger::redact(error)));
    if (!w.saveFailing) {
        w.saveFailing = true;
        report(Trouble::notSaved);
    }
    return false;
}

// Must be called without m_mutex, which the writer needs. It says nothing of success, and jobs
// added while it waits lengthen the wait.
void Preferences::waitForWrites() const {
    Writer& w = *m_writer;
    std::unique_lock lock(w.mutex);
    w.idle.wait(lock, [&w] { return w.jobs.empty() && !w.writing; });
}

std::optional<QString> Preferences::getString(const QString& key) const {
    std::lock_guard lock(m_mutex);
    ensureLoaded();
    const auto it = m_values->find(keyOf(key));
    if (it == m_values->end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

std::optional<bool> Preferences::getBool(const QString& key) const {
    std::lock_guard lock(m_mutex);
    ensureLoaded();
    const auto it = m_values->find(keyOf(key));
    if (it == m_values->end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

std::optional<qint64> Preferences::getInt(const QString& key) const {
    std::lock_guard lock(m_mutex);
    ensureLoaded();
    const auto it = m_values->find(keyOf(key));
    // The number 5 is read; 5.0 and the text "5" count as absent, as a value of the wrong type
    // does in the other getters.
    if (it == m_values->end() || !it->is_number_integer()) return std::nullopt;
    return it->get<qint64>();
}

std::optional<QStringList> Preferences::getStringList(const QString& key) const {
    std::lock_guard lock(m_mutex);
    ensureLoaded();
    const auto it = m_values->find(keyOf(key));
    if (it == m_values->end() || !it->is_array()) return std::nullopt;
    QStringList out;
    for (const auto& item : *it)
        if (item.is_string()) out << QString::fromStdString(item.get<std::string>());
    return out;
}

Preferences::Saved Preferences::store(const QString& key, nlohmann::ordered_json value) {
    std::lock_guard lock(m_mutex);
    // Needed before the change: a value put into a map not yet loaded would be wiped when the next
    // access loads it.
    ensureLoaded();
    (*m_values)[keyOf(key)] = std::move(value);
    return save();
}

Preferences::Saved Preferences::setString(const QString& key, const QString& value) {
    return store(key, value.toStdString());
}

Preferences::Saved Preferences::setBool(const QString& key, bool value) { return store(key, value); }

Preferences::Saved Preferences::setInt(const QString& key, qint64 value) {
    return store(key, static_cast<std::int64_t>(value));
}

Preferences::Saved Preferences::setStringList(const QString& key, const QStringList& value) {
    auto list = nlohmann::ordered_json::array();
    for (const QString& item : value) list.push_back(item.toStdString());
    return store(key, std::move(list));
}

Preferences::Saved Preferences::remove(const QString& key) {
    std::lock_guard lock(m_mutex);
    ensureLoaded();
    if (m_values->erase(keyOf(key)) == 0) return Saved::answered(true);
    return save(true);
}

bool Preferences::contains(const QString& key) const {
    std::lock_guard lock(m_mutex);
    ensureLoaded();
    return m_values->contains(keyOf(key));
}

std::optional<QString> Preferences::getProtected(const QString& key) const {
    const auto stored = getString(key);
    if (!stored) return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(stored->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Empty text decodes without an error to no bytes at all, so it is tested apart.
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

Preferences::Saved Preferences::setProtected(const QString& key, const QString& value) {
    const QByteArray utf8 = value.toUtf8();
    const auto blob =
        data_protection::protector().protect(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
    if (!blob) {
        // Never fall back to the clear text; an old value under the key would be stale.
        kLog.warning(QStringLiteral("cannot protect \"%1\"; value not stored").arg(key));
        remove(key);
        // Speaks of the value, which was not stored; the write of the removal above has its own
        // answer, dropped here.
        return Saved::answered(false);
    }
    // The blob may hold any bytes and JSON text must be UTF-8, so it is stored as Base64;
    // getProtected() undoes both steps.
    return setString(key, QString::fromLatin1(QByteArray::fromStdString(*blob).toBase64()));
}
