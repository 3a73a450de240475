#pragma once
// Which named work went off the event loop, and on which thread, while it lives: a case asks
// by thread, never by time, that the slow steps left the window's loop alone.
#include "services/off_loop.h"

#include <QCoreApplication>
#include <QThread>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

class OffLoopWork {
public:
    OffLoopWork() {
        off_loop::seams::setObserver([this](const char* what) {
            const std::lock_guard lock(m_mutex);
            m_seen.emplace_back(what, QThread::currentThread());
        });
    }
    ~OffLoopWork() { off_loop::seams::setObserver(nullptr); }
    OffLoopWork(const OffLoopWork&) = delete;
    OffLoopWork& operator=(const OffLoopWork&) = delete;

    // How often the work of that name ran, all of it off the event loop's thread; -1 when any
    // of it ran on that thread.
    int offLoopRuns(const std::string& what) const {
        const std::lock_guard lock(m_mutex);
        int runs = 0;
        for (const auto& [name, thread] : m_seen) {
            if (name != what) continue;
            if (thread == QCoreApplication::instance()->thread()) return -1;
            ++runs;
        }
        return runs;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, QThread*>> m_seen;
};

}  // namespace test_support
