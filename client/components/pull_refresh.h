#pragma once
// The pull-to-refresh header's state: pulling, far enough to refresh on release, refreshing,
// and the result line shown for a second after; its texts in the current language.
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace app_clock {
class Timer;
}

class PullRefresh : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Phase phase READ phase NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QString lastUpdate READ lastUpdate NOTIFY changed)
    // How far the list must be pulled past its top.
    Q_PROPERTY(qreal threshold READ threshold CONSTANT)

public:
    enum Phase { Idle, Pulling, Armed, Refreshing, Done, Failed };
    Q_ENUM(Phase)
    static constexpr qreal kThreshold = 70;
    static constexpr int kResultMs = 1000;

    explicit PullRefresh(QObject* parent = nullptr);

    Phase phase() const { return m_phase; }
    QString text() const;
    QString lastUpdate() const;
    qreal threshold() const { return kThreshold; }

    // The list is pulled this far past its top (0 when it is back).
    Q_INVOKABLE void pulled(qreal distance);
    // The finger let go: true when the refresh should run now.
    Q_INVOKABLE bool released();
    // The refresh has ended.
    Q_INVOKABLE void finish(bool ok);

signals:
    void changed();

private:
    void setPhase(Phase phase);

    Phase m_phase = Idle;
    std::optional<QDateTime> m_lastUpdate;
    app_clock::Timer* m_resultTimer = nullptr;
};
