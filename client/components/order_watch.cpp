/*
 * Every timer tick starts its own check coroutine for the stored order number, so checks can
 * overlap and can finish after a stop. An answer that means paid goes to the shared OrderEvents
 * first; any status other than 0 then goes to the owner through moved.
 */
#include "components/order_watch.h"

#include "models/order.h"
#include "panel/orders.h"
#include "platform/app_logger.h"
#include "platform/clock.h"
#include "services/detached_task.h"
#include "services/order_events.h"

#include <QPointer>

namespace {
const app_logger::LogArea kLog("OrderWatch");
}  // namespace

OrderWatch::OrderWatch(QObject* parent) : QObject(parent) {}

void OrderWatch::start(const QString& tradeNo) {
    if (m_timer) {
        m_timer->stop();
        m_timer->deleteLater();
    }
    m_tradeNo = tradeNo;
    m_timer = app_clock::clock().createTimer(this);
    connect(m_timer, &app_clock::Timer::timeout, this,
            [this] { detached_task::start(check(m_tradeNo), kLog.tagged(QStringLiteral("order check"))); });
    m_timer->start(kInterval);
    emit activeChanged();
}

void OrderWatch::stop() {
    if (!m_timer) return;
    m_timer->stop();
    m_timer->deleteLater();
    m_timer = nullptr;
    emit activeChanged();
}

QCoro::Task<void> OrderWatch::check(QString tradeNo) {
    // The watch may be destroyed while the request is awaited. After the co_await only this guard,
    // the by-value order number and locals are used, never a member directly.
    QPointer<OrderWatch> self(this);
    std::optional<qint64> status;
    try {
        status = co_await panel::orders::check(tradeNo);
    } catch (const std::exception&) {
        co_return;
    }
    if (status && OrderRecord::paidStatus(*status)) OrderEvents::instance().reportPaid(tradeNo);
    // Absent or unreadable answers and 0 say the order still waits.
    if (!self || !status || *status == 0) co_return;
    emit self->moved(tradeNo, *status);
}
