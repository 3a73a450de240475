#include "components/pull_refresh.h"

#include "platform/clock.h"
#include "services/i18n.h"

PullRefreshState::PullRefreshState(QObject* parent)
    : QObject(parent), m_outcomeTimer(app_clock::clock().createTimer(this)) {
    m_outcomeTimer->setSingleShot(true);
    connect(m_outcomeTimer, &app_clock::Timer::timeout, this, [this] { setPhase(Idle); });
    connect(&i18n::Translator::instance(), &i18n::Translator::localeChanged, this, &PullRefreshState::changed);
}

void PullRefreshState::setEnabled(bool enabled) {
    if (enabled == m_enabled) return;
    m_enabled = enabled;
    if (!enabled && (m_phase == Pulling || m_phase == Armed)) m_phase = Idle;
    emit changed();
}

void PullRefreshState::setPhase(Phase phase) {
    if (phase == m_phase) return;
    m_phase = phase;
    emit changed();
}

QString PullRefreshState::statusText() const {
    switch (m_phase) {
    case Idle:
    case Pulling: return i18n::tr(QStringLiteral("common.pull_refresh"));
    case Armed: return i18n::tr(QStringLiteral("common.release_refresh"));
    case Refreshing: return i18n::tr(QStringLiteral("common.refreshing"));
    case Done: return i18n::tr(QStringLiteral("common.refresh_done"));
    case Failed: return i18n::tr(QStringLiteral("common.refresh_failed"));
    }
    return {};
}

QString PullRefreshState::lastUpdateText() const {
    if (!m_lastUpdate) return {};
    return i18n::tr(QStringLiteral("common.last_update"), {m_lastUpdate->toString(QStringLiteral("HH:mm"))});
}

QString PullRefreshState::noMoreText() const { return i18n::tr(QStringLiteral("common.no_more")); }

void PullRefreshState::drag(qreal distance) {
    if (!m_enabled || holding()) return;
    setPhase(distance >= kThreshold ? Armed : distance > 0 ? Pulling : Idle);
}

void PullRefreshState::release() {
    if (m_phase == Armed && m_enabled) {
        setPhase(Refreshing);
        emit refreshRequested();
        return;
    }
    if (m_phase == Pulling) setPhase(Idle);
}

void PullRefreshState::finish(bool ok) {
    if (m_phase != Refreshing) return;
    m_lastUpdate = app_clock::clock().now();
    setPhase(ok ? Done : Failed);
    m_outcomeTimer->start(std::chrono::milliseconds(kOutcomeMs));
}
