#include "shell/single_instance.h"

#include "models/json_text.h"
#include "platform/app_logger.h"
#include "services/i18n.h"
#include "shell/startup_app.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryFile>

#include <cstdio>

#include <nlohmann/json.hpp>

namespace {
const app_logger::LogArea kLog("App");
}  // namespace

namespace single_instance {
namespace {

// Enough for the holder to take it even while busy; a start that waits longer would look hung.
constexpr int kHandOverMs = 5000;

std::string encode(const QStringList& arguments) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const QString& a : arguments) list.push_back(a.toStdString());
    return json_text::dump(list);
}

QStringList decode(const std::string& message) {
    const auto list = json_text::parseOrDiscarded(message);
    QStringList out;
    if (!list.is_array()) return out;
    for (const auto& a : list)
        if (a.is_string()) out << QString::fromStdString(a.get<std::string>());
    return out;
}

QString cleanFolder(const QString& dataFolder) { return QDir::cleanPath(QDir(dataFolder).absolutePath()); }

// Whether a file can be made in the folder; the system's reason when not. A full disk still
// lets the client start: it says so at the first write it cannot make.
bool writable(const QString& folder, QString* reason) {
    QDir().mkpath(folder);
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".write-probe-XXXXXX")));
    if (probe.open()) return true;
    *reason = probe.errorString();
    return false;
}

}  // namespace

std::string keyFor(const QString& dataFolder) {
    QString folder = cleanFolder(dataFolder);
#ifdef Q_OS_WIN
    folder = folder.toLower();
#endif
    return QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(24).toStdString();
}

Claim Guard::claim(const QString& dataFolder, const QStringList& arguments) {
    m_refusal.clear();
    const QString folder = cleanFolder(dataFolder);
    const auto unusable = [&](const QString& reason) {
        m_refusal = i18n::tr(QStringLiteral("app.data_folder_unwritable"), {QDir::toNativeSeparators(folder), reason});
        kLog.warning(QStringLiteral("the data folder %1 cannot be written (%2); not starting")
                         .arg(QDir::toNativeSeparators(folder), reason));
        return Claim::unusable;
    };
    QString reason;
    if (!writable(folder, &reason)) return unusable(reason);
    auto lock = instance_lock::make(keyFor(folder), folder.toStdString());
    std::string lockReason;
    switch (lock->acquire(&lockReason)) {
    case instance_lock::Place::ours: break;
    case instance_lock::Place::unusable: return unusable(QString::fromLocal8Bit(lockReason.c_str()));
    case instance_lock::Place::taken:
        if (lock->sendToHolder(encode(arguments), kHandOverMs)) {
            kLog.info(QStringLiteral("another client runs on this data folder: handed the command line to it"));
            return Claim::handedOver;
        }
        m_refusal = i18n::tr(QStringLiteral("app.instance_not_answering"));
        kLog.warning(QStringLiteral("another client runs on this data folder and does not answer; not starting"));
        return Claim::unanswered;
    }
    // The callback may come from the lock's own thread; the guard may be gone by the time the
    // main thread runs it.
    QObject* const app = QCoreApplication::instance();
    const bool listening = lock->listen([this, app, alive = std::weak_ptr<bool>(m_alive)](std::string message) {
        QMetaObject::invokeMethod(
            app,
            [this, alive, message = std::move(message)] {
                if (alive.expired() || !onLaterStart) return;
                onLaterStart(decode(message));
            },
            Qt::QueuedConnection);
    });
    if (!listening) kLog.warning(QStringLiteral("later starts cannot reach this client: their command line is lost"));
    m_lock = std::move(lock);
    return Claim::held;
}

void tellRefusal(const QString& reason) {
    if (reason.isEmpty()) return;
    std::fprintf(stderr, "%s\n", reason.toLocal8Bit().constData());
    std::fflush(stderr);
    // Without a screen (offscreen, minimal) a modal dialog would wait for nobody.
    const QString platform = QGuiApplication::platformName();
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || platform == QLatin1String("offscreen") ||
        platform == QLatin1String("minimal"))
        return;
    QMessageBox::critical(nullptr, StartupApp::appTitle(), reason);
}

}  // namespace single_instance
