#pragma once
// Watches the event loop of the thread it is made on: a timer ticks every 10 ms, and each gap
// between two ticks is measured twice, on the wall clock and in the CPU time this thread
// spent in it. A long wall gap alone can be a loaded machine not giving the thread a core; a
// long CPU gap is the loop itself held up by work on it, which a user meets as a frozen window.
#include <QTimer>

#include <algorithm>
#include <ctime>

namespace test_support {

class LoopWatch {
public:
    LoopWatch() {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { tick(); });
        m_lastCpu = threadCpuMs();
        m_lastWall = wallMs();
        m_timer.start(10);
    }

    // The longest gap so far, in milliseconds of this thread's CPU time.
    double longestCpuGapMs() const { return std::max(m_longestCpu, threadCpuMs() - m_lastCpu); }
    // The same on the wall clock.
    double longestWallGapMs() const { return std::max(m_longestWall, wallMs() - m_lastWall); }
    int ticks() const { return m_ticks; }

private:
    static double threadCpuMs() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }
    static double wallMs() {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }
    void tick() {
        const double cpu = threadCpuMs();
        const double wall = wallMs();
        m_longestCpu = std::max(m_longestCpu, cpu - m_lastCpu);
        m_longestWall = std::max(m_longestWall, wall - m_lastWall);
        m_lastCpu = cpu;
        m_lastWall = wall;
        ++m_ticks;
    }

    QTimer m_timer;
    double m_lastCpu = 0;
    double m_lastWall = 0;
    double m_longestCpu = 0;
    double m_longestWall = 0;
    int m_ticks = 0;
};

}  // namespace test_support
