/*
 * Supplies the installed clock and two coroutines built on it. Both sleep and runWithin ask
 * clock() for a timer when they are called, so a replacement set through setClock governs the
 * waits begun after it. In runWithin the timer and the operation compete over one shared Race, and
 * whichever finishes first decides the result.
 */
#include "platform/clock.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QCoro/QCoroSignal>

#include <memory>

namespace app_clock {
namespace {

class SystemTimer final : public Timer {
public:
    explicit SystemTimer(QObject* parent) : Timer(parent) {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &Timer::timeout);
    }
    void start(std::chrono::milliseconds interval) override {
        // The flag lives in the base class and m_timer never sees it change, so it is copied here;
        // a change made while running counts from the next start.
        m_timer.setSingleShot(isSingleShot());
        m_timer.start(interval);
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

class SystemClock final : public Clock {
public:
    SystemClock() { m_origin.start(); }
    std::chrono::milliseconds elapsed() const override { return std::chrono::milliseconds(m_origin.elapsed()); }
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    Timer* createTimer(QObject* parent) override { return new SystemTimer(parent); }

private:
    QElapsedTimer m_origin;
};

Clock* g_clock = nullptr;

// Wakes the waiter of runWithin when either the operation or the limit ends first.
class Race : public QObject {
    Q_OBJECT

public:
    bool finished = false;
    void finish() {
        if (finished) return;
        // Set before the signal, because the waiter can resume inside the emit.
        finished = true;
        emit done();
    }

signals:
    void done();
};

}  // namespace

Clock& clock() {
    static SystemClock system;
    return g_clock ? *g_clock : system;
}

void setClock(Clock* replacement) { g_clock = replacement; }

QCoro::Task<void> sleep(std::chrono::milliseconds duration) {
    Timer* timer = clock().createTimer(nullptr);
    timer->setSingleShot(true);
    timer->start(duration);
    co_await qCoro(timer, &Timer::timeout);
    // This runs inside the timer's own signal: it may only go once that has returned.
    timer->deleteLater();
}

QCoro::Task<bool> runWithin(std::function<QCoro::Task<void>()> operation, std::chrono::milliseconds limit) {
    auto race = std::make_shared<Race>();
    auto inTime = std::make_shared<bool>(false);
    Timer* timer = clock().createTimer(race.get());
    timer->setSingleShot(true);
    // A raw pointer, as the timer is the race's child: a shared one would make the race keep
    // itself alive.
    QObject::connect(timer, &Timer::timeout, race.get(), [race = race.get()] { race->finish(); });
    timer->start(limit);
    // The operation keeps the race alive while it runs, so a late end touches nothing freed.
    [](std::function<QCoro::Task<void>()> op, std::shared_ptr<Race> r, std::shared_ptr<bool> ok) -> QCoro::Task<void> {
        try {
            co_await op();
        } catch (...) {
        }
        // Must come before finish(), which sets the flag. With a limit of 100 ms, an operation
        // ending at 40 reports true; one ending at 150 finds the race finished and leaves false.
        if (!r->finished) *ok = true;
        r->finish();
    }(std::move(operation), race, inTime);
    // An operation that never suspended has already emitted done, and waiting for it now would
    // never end.
    if (!race->finished) co_await qCoro(race.get(), &Race::done);
    co_return *inTime;
}

}  // namespace app_clock

#include "clock.moc"
