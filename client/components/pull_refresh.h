#pragma once
// The pull-to-refresh header that the panel list pages share: the view reports how far the
// list is pulled past its top and when it is let go; this state picks the header's text and
// asks its page for a refresh, and the page reports how the refresh ended.
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace app_clock {
class Timer;
}

class PullRefreshState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by its page's state")
    Q_PROPERTY(Phase phase READ phase NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    // The header stays open while a refresh runs and while its outcome shows.
    Q_PROPERTY(bool holding READ holding NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString lastUpdateText READ lastUpdateText NOTIFY changed)
    Q_PROPERTY(QString noMoreText READ noMoreText NOTIFY changed)
    Q_PROPERTY(qreal threshold READ threshold CONSTANT)

public:
    enum Phase { Idle, Pulling, Armed, Refreshing, Done, Failed };
    Q_ENUM(Phase)

    static constexpr qreal kThreshold = 64;
    static constexpr int kOutcomeMs = 900;

    explicit PullRefreshState(QObject* parent = nullptr);

    Phase phase() const { return m_phase; }
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool holding() const { return m_phase == Refreshing || m_phase == Done || m_phase == Failed; }
    QString statusText() const;
    QString lastUpdateText() const;
    QString noMoreText() const;
    qreal threshold() const { return kThreshold; }

    // The list is held `distance` past its top (0 when not pulled).
    Q_INVOKABLE void drag(qreal distance);
    // The finger lifted: a pull past the threshold starts a refresh.
    Q_INVOKABLE void release();
    // The page's refresh ended; the outcome shows briefly, then the header closes.
    void finish(bool ok);

signals:
    void changed();
    void refreshRequested();

private:
    void setPhase(Phase phase);

    Phase m_phase = Idle;
    bool m_enabled = true;
    std::optional<QDateTime> m_lastUpdate;
    app_clock::Timer* m_outcomeTimer;
};
