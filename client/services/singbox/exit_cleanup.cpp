/*
 * Races each step's operation against a timer and collects one result per step. Both sides report
 * through Shared::finish, which records the first report, lowers the pending count and wakes the
 * waiting coroutine; that coroutine returns the entries once the count is zero. Shared and
 * StepState are held by shared_ptr, so an operation that outlasts its limit still has valid state
 * to report into.
 */
#include "services/singbox/exit_cleanup.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroSignal>

#include <memory>

namespace exit_cleanup {
namespace {

struct StepState {
    QString name;
    QElapsedTimer clock;
    bool ended = false;
    StepEntry entry;
};

struct Shared {
    detail::StepNotifier notifier;
    QList<StepEntry> entries;
    int pending = 0;

    // Called by the operation's end and by the timer; the first call wins, so pending falls once
    // per step. With a limit of 500 ms and an operation of 800 ms, the timeout is recorded at
    // about 500 and the call at 800 returns at once.
    void finish(StepState& step, std::optional<QString> error) {
        if (step.ended) return;
        step.ended = true;
        entries.append(StepEntry{step.name, step.clock.elapsed(), std::move(error)});
        --pending;
        emit notifier.changed();
    }
};

QString exceptionText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Detached: lives as long as the operation, which may outlast the clean-up.
QCoro::Task<void> runStep(std::shared_ptr<Shared> shared, std::shared_ptr<StepState> step,
                          std::function<QCoro::Task<void>()> operation) {
    std::optional<QString> error;
    try {
        co_await operation();
    } catch (...) {
        error = exceptionText(std::current_exception());
    }
    shared->finish(*step, std::move(error));
}

}  // namespace

QString StepEntry::text() const {
    QString t = name + QLatin1Char(' ') + QString::number(elapsedMs) + QStringLiteral("ms");
    if (error) t += QStringLiteral(" FAILED(") + *error + QLatin1Char(')');
    return t;
}

QString formatReport(qint64 totalMs, const QList<StepEntry>& entries) {
    QStringList parts;
    for (const auto& e : entries) parts << e.text();
    return QStringLiteral("total ") + QString::number(totalMs) + QStringLiteral("ms (") +
           parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

QCoro::Task<QList<StepEntry>> runTimedSteps(QList<TimedStep> steps) {
    auto shared = std::make_shared<Shared>();
    shared->pending = static_cast<int>(steps.size());
    for (const TimedStep& step : steps) {
        auto state = std::make_shared<StepState>();
        state->name = step.name;
        state->clock.start();
        const qint64 limit = step.limit.count();
        QTimer::singleShot(step.limit, Qt::PreciseTimer, &shared->notifier, [shared, state, limit] {
            shared->finish(*state, QStringLiteral("timed out after ") + QString::number(limit) + QStringLiteral("ms"));
        });
        // Not awaited, so the steps overlap. The operation is copied into the coroutine's own
        // frame and stays valid after steps is gone. A step that ends without suspending has
        // already lowered pending here, which is why the loop below tests the count before it
        // waits for a signal.
        runStep(shared, state, step.operation);
    }
    while (shared->pending > 0) co_await qCoro(&shared->notifier, &detail::StepNotifier::changed);
    co_return shared->entries;
}

// An exception from the operation does not reach the caller: it becomes the entry's error and
// gives false, as an overrun does.
QCoro::Task<bool> waitBounded(std::function<QCoro::Task<void>()> operation, std::chrono::milliseconds limit) {
    QList<TimedStep> steps;
    steps.append(TimedStep{QString::fromLatin1("bounded"), limit, std::move(operation)});
    const auto entries = co_await runTimedSteps(std::move(steps));
    co_return !entries.isEmpty() && !entries.first().error.has_value();
}

}  // namespace exit_cleanup
