#include "components/pull_refresh.h"

#include "platform/clock.h"

PullRefresh::PullRefresh(std::function<void()> refresh, QObject* parent)
    : QObject(parent), m_refresh(std::move(refresh)) {
    m_rest = app_clock::clock().createTimer(this);
    m_rest->setSingleShot(true);
    connect(m_rest, &app_clock::Timer::timeout, this, [this] {
        if (m_phase == Done || m_phase == Failed) setPhase(Idle);
    });
}

QString PullRefresh::textKey() const {
    switch (m_phase) {
    case Armed: return QStringLiteral("common.release_refresh");
    case Refreshing: return QStringLiteral("common.refreshing");
    case Done: return QStringLiteral("common.refresh_done");
    case Failed: return QStringLiteral("common.refresh_failed");
    case Idle:
    case Pulling: break;
    }
    return QStringLiteral("common.pull_refresh");
}

void PullRefresh::setPhase(Phase phase) {
    if (m_phase == phase) return;
    m_phase = phase;
    emit changed();
}

void PullRefresh::drag(qreal distance) {
    // While a refresh runs, or its outcome shows, the header keeps that text.
    if (m_phase == Refreshing) return;
    if (distance <= 0) {
        if (m_phase == Pulling || m_phase == Armed) setPhase(Idle);
        return;
    }
    if (m_phase == Done || m_phase == Failed) return;
    setPhase(distance >= kThreshold ? Armed : Pulling);
}

void PullRefresh::release() {
    if (m_phase != Armed) {
        if (m_phase == Pulling) setPhase(Idle);
        return;
    }
    setPhase(Refreshing);
    if (m_refresh) m_refresh();
}

void PullRefresh::finished(bool ok) {
    if (ok) {
        m_lastUpdate = app_clock::clock().now().toString(QStringLiteral("HH:mm"));
        emit changed();
    }
    if (m_phase != Refreshing) return;
    setPhase(ok ? Done : Failed);
    m_rest->start(std::chrono::milliseconds(kResultMs));
}
