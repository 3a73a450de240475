#pragma once
// Timed steps of the exit clean-up and its report. Each step has its own limit; a step that
// overruns is reported as failed while its operation goes on in the background.
#include <QList>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace exit_cleanup {

namespace detail {
// Wakes the waiting clean-up whenever a step ends or overruns.
class StepNotifier : public QObject {
    Q_OBJECT

signals:
    void changed();
};
}  // namespace detail

struct TimedStep {
    QString name;
    std::chrono::milliseconds limit;
    std::function<QCoro::Task<void>()> operation;
};

struct StepEntry {
    QString name;
    qint64 elapsedMs = 0;
    std::optional<QString> error;  // set for a failed or overdue step

    QString text() const;
};

// Starts every step at once and yields their entries in the order the steps ended.
QCoro::Task<QList<StepEntry>> runTimedSteps(QList<TimedStep> steps);

// "total 850ms (dns 0ms, proxy 41ms, core 806ms)".
QString formatReport(qint64 totalMs, const QList<StepEntry>& entries);

// Waits for an operation at most limit; true when it completed in time (its failure is
// swallowed). The operation is not cancelled.
QCoro::Task<bool> waitBounded(std::function<QCoro::Task<void>()> operation, std::chrono::milliseconds limit);

}  // namespace exit_cleanup
