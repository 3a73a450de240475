#pragma once
// The pull-to-refresh header that the client's pullable pages share (the panel lists, the
// plans, the settings tab): where a pull stands, the text that the header shows for it, and
// the time of the last successful load. The view reports how far it is pulled past its top
// and when the user lets go; the page's load reports its end.
#include "components/property_notifier.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace app_clock {
class Timer;
}

class PullRefresh : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by a list page's state")
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    // The translation key of the header's line for the phase.
    Q_PROPERTY(QString textKey READ textKey NOTIFY textKeyChanged)
    // "HH:mm" of the last load that succeeded; empty before the first.
    Q_PROPERTY(QString lastUpdate READ lastUpdate NOTIFY lastUpdateChanged)
    // A refresh runs or its outcome shows: a view that keeps its content during a refresh
    // holds the header open meanwhile.
    Q_PROPERTY(bool holding READ holding NOTIFY holdingChanged)
    Q_PROPERTY(qreal threshold READ threshold CONSTANT)
    // How far a wheel or touchpad scroll past the top pulls the header down, in pixels; the
    // view opens that gap above its content, as a drag's overshoot does.
    Q_PROPERTY(qreal wheelPull READ wheelPull NOTIFY wheelPullChanged)

public:
    enum Phase { Idle, Pulling, Armed, Refreshing, Done, Failed };
    Q_ENUM(Phase)

    // How far the list must be pulled for a release to refresh.
    static constexpr qreal kThreshold = 70;
    // How long "done" or "failed" stays before the header goes back to its resting text.
    static constexpr int kResultMs = 1000;
    // A wheel scroll has no letting go: the pull counts as released once the wheel has been
    // still this long.
    static constexpr int kWheelSettleMs = 250;
    // One notch of a mouse wheel (120 eighths of a degree) pulls this far, so two notches
    // past the top arm the refresh.
    static constexpr qreal kWheelNotchPull = 40;
    // The wheel cannot pull the header further than this.
    static constexpr qreal kWheelMaxPull = 120;

    // `refresh` starts the page's load; the page calls finished() when any load ends.
    explicit PullRefresh(std::function<void()> refresh, QObject* parent = nullptr);

    Phase phase() const { return m_phase; }
    QString textKey() const;
    QString lastUpdate() const { return m_lastUpdate; }
    bool holding() const { return m_phase == Refreshing || m_phase == Done || m_phase == Failed; }
    qreal threshold() const { return kThreshold; }
    qreal wheelPull() const { return m_wheelPull; }

    // The list is pulled `distance` past its top (0 when it is back).
    Q_INVOKABLE void drag(qreal distance);
    // The user let go: a pull past the threshold refreshes.
    Q_INVOKABLE void release();
    // A wheel event while the view is at its top: `angleDelta` in eighths of a degree (a
    // mouse wheel), `pixelDelta` in pixels (a touchpad that reports them; preferred when not
    // 0). Upward scrolling pulls, downward scrolling takes the pull back; the pull is let go
    // kWheelSettleMs after the last event.
    Q_INVOKABLE void wheel(qreal angleDelta, qreal pixelDelta);
    // A load of the page ended; one that a pull started shows its outcome in the header.
    void finished(bool ok);

signals:
    // Any change of the state; the properties' own signals follow for the values that changed.
    void changed();
    void phaseChanged();
    void textKeyChanged();
    void lastUpdateChanged();
    void holdingChanged();
    void wheelPullChanged();

private:
    PropertyNotifier m_notifier{this, &PullRefresh::changed};
    void setPhase(Phase phase);

    std::function<void()> m_refresh;
    Phase m_phase = Idle;
    QString m_lastUpdate;
    app_clock::Timer* m_rest = nullptr;
    qreal m_wheelPull = 0;
    app_clock::Timer* m_wheelSettle = nullptr;
};
