#pragma once
// The client's clock: a monotonic reading, the wall time and timers. Every guard, cap and
// periodic job of the shell takes its time from here, so tests can run it on a manual clock
// instead of waiting for real seconds.
#include <QDateTime>
#include <QObject>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

namespace app_clock {

// A timer of the installed clock. Single-shot or repeating; start() restarts it.
class Timer : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    virtual void start(std::chrono::milliseconds interval) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    void setSingleShot(bool singleShot) { m_singleShot = singleShot; }
    bool isSingleShot() const { return m_singleShot; }

signals:
    void timeout();

private:
    bool m_singleShot = false;
};

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic time since an arbitrary origin.
    virtual std::chrono::milliseconds elapsed() const = 0;
    virtual QDateTime now() const = 0;
    // A stopped timer owned by parent.
    virtual Timer* createTimer(QObject* parent) = 0;
};

// The installed clock: the system's own unless a test installed another.
Clock& clock();
// Installs a clock the caller keeps alive; nullptr goes back to the system's.
void setClock(Clock* replacement);

// Completes after the given time on the installed clock.
QCoro::Task<void> sleep(std::chrono::milliseconds duration);

// Runs an operation and waits for it at most `limit`; true when it ended in time (its
// failure is swallowed and counts as ended). An overdue operation is not cancelled: it goes
// on in the background.
QCoro::Task<bool> runWithin(std::function<QCoro::Task<void>()> operation, std::chrono::milliseconds limit);

}  // namespace app_clock
