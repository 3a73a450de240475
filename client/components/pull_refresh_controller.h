#pragma once
// The shared pull-to-refresh header of the settings lists: what it says while the list is
// pulled down, once releasing would refresh, while the refresh runs and when it has ended,
// and when the list was last refreshed. The list's view reports the pull; the page runs its
// own load when asked and reports its end.
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace app_clock {
class Timer;
}

class PullRefreshController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Phase phase READ phase NOTIFY changed)
    // The translation key of the header's text ("" while idle).
    Q_PROPERTY(QString textKey READ textKey NOTIFY changed)
    // "HH:mm" of the last finished refresh, "" before the first.
    Q_PROPERTY(QString lastUpdate READ lastUpdate NOTIFY changed)
    // How far the list must be pulled before releasing refreshes.
    Q_PROPERTY(qreal threshold READ threshold CONSTANT)

public:
    enum Phase { Idle, Pulling, Armed, Refreshing, Done, Failed };
    Q_ENUM(Phase)

    static constexpr qreal kThreshold = 64;
    static constexpr int kResultMs = 900;

    explicit PullRefreshController(QObject* parent = nullptr);

    Phase phase() const { return m_phase; }
    QString textKey() const;
    QString lastUpdate() const;
    qreal threshold() const { return kThreshold; }

    // The list is pulled `distance` beyond its top.
    Q_INVOKABLE void pull(qreal distance);
    // The finger let go: asks for a refresh when the pull went far enough.
    Q_INVOKABLE void release();
    // The page's refresh has ended.
    Q_INVOKABLE void finish(bool ok);

signals:
    void changed();
    void refreshRequested();

private:
    void setPhase(Phase phase);

    Phase m_phase = Idle;
    std::optional<QDateTime> m_lastUpdate;
    app_clock::Timer* m_resultTimer;
};
