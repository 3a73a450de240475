#pragma once
// The service program the client looks for beside its own executable: an empty stand-in
// file for the tests whose install must find it (or a guaranteed absence for those that
// must not). Test processes run side by side and all see the same test binary folder, so
// each holds a lock on that file for as long as it relies on it.
#include "services/singbox/singbox_daemon.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

class ScopedServiceExe {
public:
    enum class State { present, absent };

    explicit ScopedServiceExe(State state = State::present) {
        m_lock = ::open(TOVRA_BIN_DIR "/../service-exe-tests.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_lock >= 0) ::flock(m_lock, LOCK_EX);
        setPresent(state == State::present);
    }
    ~ScopedServiceExe() {
        QFile::remove(SingboxDaemon::serviceExePath());
        if (m_lock >= 0) ::close(m_lock);
    }
    ScopedServiceExe(const ScopedServiceExe&) = delete;
    ScopedServiceExe& operator=(const ScopedServiceExe&) = delete;

    void setPresent(bool present) {
        QFile::remove(SingboxDaemon::serviceExePath());
        if (!present) return;
        QFile exe(SingboxDaemon::serviceExePath());
        if (exe.open(QIODevice::WriteOnly)) exe.close();
    }

private:
    int m_lock = -1;
};
