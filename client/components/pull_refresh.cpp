#include "components/pull_refresh.h"

#include "platform/clock.h"
#include "services/i18n.h"

PullRefresh::PullRefresh(QObject* parent) : QObject(parent) {
    m_resultTimer = app_clock::clock().createTimer(this);
    m_resultTimer->setSingleShot(true);
    connect(m_resultTimer, &app_clock::Timer::timeout, this, [this] {
        if (m_phase == Done || m_phase == Failed) setPhase(Idle);
    });
    connect(&i18n::Translator::instance(), &i18n::Translator::localeChanged, this, &PullRefresh::changed);
}

QString PullRefresh::text() const {
    switch (m_phase) {
    case Idle:
    case Pulling: return i18n::tr(QStringLiteral("common.pull_refresh"));
    case Armed: return i18n::tr(QStringLiteral("common.release_refresh"));
    case Refreshing: return i18n::tr(QStringLiteral("common.refreshing"));
    case Done: return i18n::tr(QStringLiteral("common.refresh_done"));
    case Failed: return i18n::tr(QStringLiteral("common.refresh_failed"));
    }
    return QString();
}

QString PullRefresh::lastUpdate() const {
    if (!m_lastUpdate) return QString();
    return i18n::tr(QStringLiteral("common.last_update"), {m_lastUpdate->toString(QStringLiteral("HH:mm"))});
}

void PullRefresh::setPhase(Phase phase) {
    if (phase == m_phase) return;
    m_phase = phase;
    emit changed();
}

void PullRefresh::pulled(qreal distance) {
    if (m_phase == Refreshing) return;
    if (distance <= 0) {
        if (m_phase == Pulling || m_phase == Armed) setPhase(Idle);
        return;
    }
    if (m_phase == Done || m_phase == Failed) return;
    setPhase(distance >= kThreshold ? Armed : Pulling);
}

bool PullRefresh::released() {
    if (m_phase != Armed) {
        if (m_phase == Pulling) setPhase(Idle);
        return false;
    }
    setPhase(Refreshing);
    return true;
}

void PullRefresh::finish(bool ok) {
    if (m_phase != Refreshing) return;
    if (ok) m_lastUpdate = app_clock::clock().now();
    setPhase(ok ? Done : Failed);
    m_resultTimer->start(std::chrono::milliseconds(kResultMs));
}
