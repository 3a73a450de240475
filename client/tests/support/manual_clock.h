#pragma once
// A clock that moves only when the test says so. Installed for the lifetime of the object;
// advance() fires the timers that fall due, in time order, and runs the event loop after
// each so that the coroutines waiting on them go on.
#include "platform/clock.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <vector>

class ManualClock : public app_clock::Clock {
public:
    // Starts at `origin` (a fixed evening by default; a test whose peers read the real time
    // starts it at the current time).
    explicit ManualClock(QDateTime origin = QDateTime(QDate(2026, 1, 5), QTime(21, 0))) : m_origin(std::move(origin)) {
        app_clock::setClock(this);
    }
    ~ManualClock() override { app_clock::setClock(nullptr); }
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    std::chrono::milliseconds elapsed() const override { return m_now; }
    QDateTime now() const override { return m_origin.addMSecs(m_now.count()); }
    app_clock::Timer* createTimer(QObject* parent) override {
        auto* timer = new ManualTimer(this, parent);
        m_timers.emplace_back(timer);
        return timer;
    }

    // Moves time forward by `by`, firing every timer that falls due on the way.
    void advance(std::chrono::milliseconds by) {
        const auto target = m_now + by;
        settle();
        for (;;) {
            ManualTimer* next = nullptr;
            for (const auto& t : m_timers) {
                if (t && t->active && t->due <= target && (!next || t->due < next->due)) next = t;
            }
            if (!next) break;
            m_now = next->due;
            if (next->isSingleShot()) next->active = false;
            else next->due += next->interval;
            emit next->timeout();
            settle();
        }
        m_now = target;
        settle();
    }

    // Timers that are running now (deleted ones are gone).
    int activeTimers() const {
        return int(std::count_if(m_timers.begin(), m_timers.end(), [](const auto& t) { return t && t->active; }));
    }

    // Runs what is queued on the event loop without moving time. Work a flow sent off the loop
    // ends first, so the flow goes on as far as it would with no time passing.
    static void settle() {
        for (int i = 0; i < 5; ++i) {
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
        }
    }

private:
    class ManualTimer : public app_clock::Timer {
    public:
        ManualTimer(ManualClock* clock, QObject* parent) : app_clock::Timer(parent), m_clock(clock) {}
        void start(std::chrono::milliseconds i) override {
            interval = std::max(i, std::chrono::milliseconds(1));
            due = m_clock->m_now + i;
            active = true;
        }
        void stop() override { active = false; }
        bool isActive() const override { return active; }

        std::chrono::milliseconds interval{0};
        std::chrono::milliseconds due{0};
        bool active = false;

    private:
        ManualClock* m_clock;
    };

    std::chrono::milliseconds m_now{0};
    QDateTime m_origin;
    std::vector<QPointer<ManualTimer>> m_timers;
};
