#pragma once
// Ports of its own for every test process that runs cores through the engine. The engine
// searches 20 ports up from a base for the mixed inbound and for the Clash API (12450 and
// 12440 in the product); two processes searching the same ranges race for the same ports
// between the search and the core's bind, in parallel test runs and across the worktrees and
// CI runs of one machine alike. A slot is 40 ports (the Clash API's 20 from its base, the
// inbound's 20 from 10 above it, overlapping as the engine's own ranges do), held under a lock
// file that every process on the machine shares, below the kernel's ephemeral ports, so no
// two cores of tests ever reach for one port. A test makes its engine with the slot's options.
#include "services/singbox/singbox_service.h"

#include <QDir>
#include <QString>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace test_support {

class PortSlot {
public:
    static constexpr int kFirstPort = 20000;
    static constexpr int kSlotPorts = 40;
    static constexpr int kSlots = 300;  // up to port 32000, below Linux's ephemeral range

    PortSlot() {
        const QString folder = QDir::tempPath() + QStringLiteral("/tovra-port-slots");
        QDir().mkpath(folder);
        for (int n = 0; n < kSlots && m_fd < 0; ++n) {
            const QByteArray path = (folder + QStringLiteral("/%1.lock").arg(n)).toLocal8Bit();
            const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (fd < 0) continue;
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                m_fd = fd;
                m_slot = n;
            } else {
                ::close(fd);
            }
        }
        if (m_fd < 0) {
            // Every slot is busy: wait for the first one.
            m_fd = ::open((folder + QStringLiteral("/0.lock")).toLocal8Bit().constData(), O_RDWR | O_CREAT | O_CLOEXEC,
                          0666);
            if (m_fd >= 0) ::flock(m_fd, LOCK_EX);
            m_slot = 0;
        }
    }
    ~PortSlot() {
        if (m_fd >= 0) ::close(m_fd);
    }
    // The options of an engine that searches this slot's ports.
    SingboxService::Options options() const {
        SingboxService::Options options;
        options.clashApiPortBase = clashApiBase();
        options.inboundPortBase = inboundBase();
        return options;
    }
    PortSlot(const PortSlot&) = delete;
    PortSlot& operator=(const PortSlot&) = delete;

    int clashApiBase() const { return kFirstPort + kSlotPorts * m_slot; }
    int inboundBase() const { return clashApiBase() + 10; }

private:
    int m_fd = -1;
    int m_slot = 0;
};

}  // namespace test_support
