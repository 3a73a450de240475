#include "shell/single_instance.h"

#include "platform/app_logger.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QPointer>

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
    return list.dump();
}

QStringList decode(const std::string& message) {
    const auto list = nlohmann::ordered_json::parse(message, nullptr, false);
    QStringList out;
    if (!list.is_array()) return out;
    for (const auto& a : list)
        if (a.is_string()) out << QString::fromStdString(a.get<std::string>());
    return out;
}

QString cleanFolder(const QString& dataFolder) { return QDir::cleanPath(QDir(dataFolder).absolutePath()); }

}  // namespace

std::string keyFor(const QString& dataFolder) {
    QString folder = cleanFolder(dataFolder);
#ifdef Q_OS_WIN
    folder = folder.toLower();
#endif
    return QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(24).toStdString();
}

Claim Guard::claim(const QString& dataFolder, const QStringList& arguments) {
    auto lock = instance_lock::make(keyFor(dataFolder), cleanFolder(dataFolder).toStdString());
    if (!lock->acquire()) {
        if (lock->sendToHolder(encode(arguments), kHandOverMs)) {
            kLog.info(QStringLiteral("another client runs on this data folder: handed the command line to it"));
            return Claim::handedOver;
        }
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

}  // namespace single_instance
