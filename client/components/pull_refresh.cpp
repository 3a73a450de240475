/*
 * Turns drags and wheel scrolls past a list's top into one set of phases. Pulling moves between
 * Idle, Pulling and Armed; a release while Armed enters Refreshing and starts the load, finished()
 * then shows Done or Failed, and m_rest leads back to Idle. wheel() feeds its accumulated pull
 * into drag(), and the settle timer stands in for the release.
 */
#include "components/pull_refresh.h"

#include "platform/clock.h"

#include <algorithm>

PullRefresh::PullRefresh(std::function<void()> refresh, QObject* parent)
    : QObject(parent), m_refresh(std::move(refresh)) {
    m_rest = app_clock::clock().createTimer(this);
    m_rest->setSingleShot(true);
    connect(m_rest, &app_clock::Timer::timeout, this, [this] {
        if (m_phase == Done || m_phase == Failed) setPhase(Idle);
    });
    m_wheelSettle = app_clock::clock().createTimer(this);
    m_wheelSettle->setSingleShot(true);
    connect(m_wheelSettle, &app_clock::Timer::timeout, this, [this] {
        // Zeroed before release(), so whoever hears its phase change already reads a closed gap.
        m_wheelPull = 0;
        release();
        emit changed();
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
    // The phase changes before the load starts, so a load that calls finished() at once still
    // finds Refreshing and shows its outcome.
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

void PullRefresh::wheel(qreal angleDelta, qreal pixelDelta) {
    // A refresh that runs or shows its outcome keeps the header as it is, as for a drag.
    if (holding()) return;
    const qreal step = pixelDelta != 0 ? pixelDelta : angleDelta / 120 * kWheelNotchPull;
    const qreal pull = std::clamp(m_wheelPull + step, qreal(0), kWheelMaxPull);
    // With nothing pulled, scrolling down has no effect. At the upper limit the pull is unchanged
    // too, but the settle time must still restart.
    if (pull == m_wheelPull && pull == 0) return;
    m_wheelPull = pull;
    drag(pull);
    // drag() signals phase changes only: going from 80 to 120 stays Armed, yet wheelPull has
    // changed.
    emit changed();
    if (pull > 0) {
        m_wheelSettle->start(std::chrono::milliseconds(kWheelSettleMs));
    } else {
        m_wheelSettle->stop();
    }
}
