/*
 * Runs the header's phases from reported pulls: pull() picks Pulling or Armed by distance,
 * release() in Armed enters Refreshing and emits refreshRequested(), and finish() shows the
 * outcome until m_resultTimer returns it to Idle. While Refreshing, pulls are ignored and only
 * finish() leads out, so the page must answer a request with it, on failure too.
 */
#include "pull_refresh_controller.h"

#include "platform/clock.h"

PullRefreshController::PullRefreshController(QObject* parent) : QObject(parent), m_resultTimer(app_clock::clock().createTimer(this)) {
    m_resultTimer->setSingleShot(true);
    connect(m_resultTimer, &app_clock::Timer::timeout, this, [this] {
        if (m_phase == Done || m_phase == Failed) setPhase(Idle);
    });
}

QString PullRefreshController::textKey() const {
    switch (m_phase) {
    case Pulling: return QStringLiteral("common.pull_refresh");
    case Armed: return QStringLiteral("common.release_refresh");
    case Refreshing: return QStringLiteral("common.refreshing");
    case Done: return QStringLiteral("common.refresh_done");
    case Failed: return QStringLiteral("common.refresh_failed");
    case Idle: break;
    }
    return {};
}

QString PullRefreshController::lastUpdate() const {
    return m_lastUpdate ? m_lastUpdate->toString(QStringLiteral("HH:mm")) : QString();
}

void PullRefreshController::setPhase(Phase phase) {
    if (m_phase == phase) return;
    m_phase = phase;
    emit changed();
}

void PullRefreshController::pull(qreal distance) {
    if (m_phase == Refreshing) return;
    if (distance <= 0) {
        if (m_phase == Pulling || m_phase == Armed) setPhase(Idle);
        return;
    }
    // A new pull replaces the outcome at once, while a distance of 0 leaves it to the timer.
    if (m_phase == Done || m_phase == Failed) m_resultTimer->stop();
    setPhase(distance >= kThreshold ? Armed : Pulling);
}

void PullRefreshController::release() {
    if (m_phase == Armed) {
        setPhase(Refreshing);
        emit refreshRequested();
    } else if (m_phase == Pulling) {
        setPhase(Idle);
    }
}

void PullRefreshController::finish(bool ok) {
    if (m_phase != Refreshing) return;
    // Set ahead of setPhase(), whose changed() is the only signal for the new time; a failed
    // refresh sets it too.
    m_lastUpdate = app_clock::clock().now();
    setPhase(ok ? Done : Failed);
    m_resultTimer->start(std::chrono::milliseconds(kResultMs));
}
