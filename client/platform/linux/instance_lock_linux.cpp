#include "platform/instance_lock.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace instance_lock {
namespace {

// An advisory lock on a file in the data folder: the kernel drops it with the process, so a
// client that was killed leaves nothing that holds the next start back. The socket beside it
// carries the later starts' words. Both are found from the data folder alone: a later start
// from another login session (another runtime folder, another display) meets the same ones.
class LinuxInstanceLock final : public InstanceLock {
public:
    explicit LinuxInstanceLock(const std::string& folder)
        : m_folder(QString::fromStdString(folder)),
          m_lockPath(QDir(m_folder).filePath(QStringLiteral("instance.lock"))),
          m_socketPath(QDir(m_folder).filePath(QStringLiteral("instance.sock"))) {}
    ~LinuxInstanceLock() override {
        m_server.reset();
        if (m_fd >= 0) ::close(m_fd);
        if (m_folderFd >= 0) ::close(m_folderFd);
    }

    Place acquire(std::string* reason) override {
        const QByteArray path = QFile::encodeName(m_lockPath);
        m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            if (reason) *reason = std::strerror(errno);
            return Place::unusable;
        }
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) return Place::ours;
        const bool taken = errno == EWOULDBLOCK;
        ::close(m_fd);
        m_fd = -1;
        // A file system without locks (some network ones) cannot tell; the client still works.
        return taken ? Place::taken : Place::ours;
    }

    bool listen(std::function<void(std::string)> onMessage) override {
        const QString name = reachableSocketName();
        if (name.isEmpty()) return false;
        // Only the holder gets here, so a socket file left there is a dead holder's.
        QLocalServer::removeServer(name);
        m_server = std::make_unique<QLocalServer>();
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        if (!m_server->listen(name)) {
            m_server.reset();
            return false;
        }
        QLocalServer* server = m_server.get();
        QObject::connect(server, &QLocalServer::newConnection, server, [server, onMessage] {
            while (QLocalSocket* socket = server->nextPendingConnection()) {
                const auto received = std::make_shared<QByteArray>();
                QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, received] {
                    received->append(socket->read(qint64(kMaxMessageBytes) - received->size() + 1));
                    if (received->size() > qsizetype(kMaxMessageBytes)) socket->abort();
                });
                QObject::connect(socket, &QLocalSocket::disconnected, socket, [socket, received, onMessage] {
                    received->append(socket->readAll());
                    if (received->size() <= qsizetype(kMaxMessageBytes)) onMessage(received->toStdString());
                    socket->deleteLater();
                });
            }
        });
        return true;
    }

    bool sendToHolder(const std::string& message, int timeoutMs) override {
        const QString name = reachableSocketName();
        if (name.isEmpty()) return false;
        QElapsedTimer timer;
        timer.start();
        do {
            QLocalSocket socket;
            socket.connectToServer(name);
            if (socket.waitForConnected(std::max(1, timeoutMs - int(timer.elapsed())))) {
                socket.write(message.data(), qint64(message.size()));
                if (!socket.waitForBytesWritten(std::max(1, timeoutMs - int(timer.elapsed())))) return false;
                socket.disconnectFromServer();
                if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(1000);
                return true;
            }
            // The holder may still be starting: its socket comes a moment after its lock.
            QThread::msleep(50);
        } while (timer.elapsed() < timeoutMs);
        return false;
    }

private:
    // A socket's path has room for 107 bytes, and the server binds a temporary name a few
    // bytes longer first. A deeper data folder is reached through this process's own handle
    // on it, so the socket still lives there.
    QString reachableSocketName() {
        if (QFile::encodeName(m_socketPath).size() <= 90) return m_socketPath;
        if (m_folderFd < 0)
            m_folderFd = ::open(QFile::encodeName(m_folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (m_folderFd < 0) return {};
        return QStringLiteral("/proc/self/fd/%1/instance.sock").arg(m_folderFd);
    }

    QString m_folder;
    QString m_lockPath;
    QString m_socketPath;
    int m_fd = -1;
    int m_folderFd = -1;
    std::unique_ptr<QLocalServer> m_server;
};

}  // namespace

std::unique_ptr<InstanceLock> make(const std::string& /*key*/, const std::string& folder) {
    return std::make_unique<LinuxInstanceLock>(folder);
}

}  // namespace instance_lock
