#pragma once
// An order the user may be paying elsewhere, asked after every 5 s: the order page while it
// shows a pending order, the payment step once its payment page is open. A payment found is
// reported to OrderEvents (the connection then reads the subscription again); every answer
// that the order moved on is told to the owner, which decides what it still means.
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace app_clock {
class Timer;
}

class OrderWatch : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kInterval{5000};

    explicit OrderWatch(QObject* parent = nullptr);

    // Asks after the order from now on, a first time one interval from now; a watch that
    // runs starts over. Every tick sends its own check, whether the last one has answered
    // or not.
    void start(const QString& tradeNo);
    void stop();
    bool active() const { return m_timer != nullptr; }
    const QString& tradeNo() const { return m_tradeNo; }

    // One check: a payment is reported even when the watch has gone meanwhile, since it
    // happened all the same; a failed check is dropped, the next tick asks again.
    QCoro::Task<void> check(QString tradeNo);

signals:
    // A check found the order no longer waiting for payment, with the status the panel
    // answered (1, 3, 4 paid; 2 cancelled). Also for a check sent before a stop.
    void moved(QString tradeNo, qint64 status);
    void activeChanged();

private:
    app_clock::Timer* m_timer = nullptr;
    QString m_tradeNo;
};
