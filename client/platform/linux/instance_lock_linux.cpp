#include "platform/instance_lock.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace instance_lock {
namespace {

// An advisory lock on a file in the data folder: the kernel drops it with the process, so a
// client that was killed leaves nothing that holds the next start back. The socket beside it
// (in the runtime folder, which only the user can enter) carries the later starts' words.
class LinuxInstanceLock final : public InstanceLock {
public:
    LinuxInstanceLock(const std::string& key, const std::string& folder)
        : m_lockPath(QDir(QString::fromStdString(folder)).filePath(QStringLiteral("instance.lock"))) {
        QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (runtime.isEmpty() || !QFileInfo(runtime).isDir()) runtime = QString::fromStdString(folder);
        m_socketPath = QDir(runtime).filePath(QStringLiteral("tovra-") + QString::fromStdString(key));
        // A socket's path has room for 107 bytes; a deep data folder goes to the temporary one.
        if (QFile::encodeName(m_socketPath).size() > 100)
            m_socketPath = QDir(QDir::tempPath()).filePath(QStringLiteral("tovra-") + QString::fromStdString(key));
    }
    ~LinuxInstanceLock() override {
        m_server.reset();
        if (m_fd >= 0) ::close(m_fd);
    }

    bool acquire() override {
        const QByteArray path = QFile::encodeName(m_lockPath);
        m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0) return true;
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) return true;
        const bool taken = errno == EWOULDBLOCK;
        ::close(m_fd);
        m_fd = -1;
        return !taken;
    }

    bool listen(std::function<void(std::string)> onMessage) override {
        // Only the holder gets here, so a socket file left there is a dead holder's.
        QLocalServer::removeServer(m_socketPath);
        m_server = std::make_unique<QLocalServer>();
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        if (!m_server->listen(m_socketPath)) {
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
        QElapsedTimer timer;
        timer.start();
        do {
            QLocalSocket socket;
            socket.connectToServer(m_socketPath);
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
    QString m_lockPath;
    QString m_socketPath;
    int m_fd = -1;
    std::unique_ptr<QLocalServer> m_server;
};

}  // namespace

std::unique_ptr<InstanceLock> make(const std::string& key, const std::string& folder) {
    return std::make_unique<LinuxInstanceLock>(key, folder);
}

}  // namespace instance_lock
