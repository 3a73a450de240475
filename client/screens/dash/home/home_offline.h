#pragma once
// Offline mode on the home screen: the snapshot's time, the reconnect attempts and their
// timer, the expired sign-in found on the way back. Part of the home state, which owns it.
#include "components/property_notifier.h"
#include "platform/clock.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

class HomePageState;

class HomeOffline : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the home state")
    Q_PROPERTY(bool offlineMode READ offlineMode NOTIFY offlineModeChanged)
    Q_PROPERTY(bool reconnecting READ reconnecting NOTIFY reconnectingChanged)
    // The saved-at time of the snapshot in use, or an em dash.
    Q_PROPERTY(QString offlineCachedAtText READ offlineCachedAtText NOTIFY offlineCachedAtTextChanged)

public:
    explicit HomeOffline(HomePageState* home);

    Q_INVOKABLE void offlineBannerTapped();
    Q_INVOKABLE void reconnectTapped();

    bool offlineMode() const;
    bool reconnecting() const { return m_reconnecting; }
    const std::optional<QDateTime>& offlineCachedAt() const { return m_offlineCachedAt; }
    QString offlineCachedAtText() const;
    bool hasReconnectTimer() const { return m_reconnectTimer != nullptr; }
    // The snapshot in use was saved at this time.
    void setCachedAt(const QDateTime& at) { m_offlineCachedAt = at; }

    QCoro::Task<void> tryReconnect(bool manual = false);
    void startReconnectTimer();
    void stopReconnectTimer();
    QCoro::Task<void> onSessionExpired();
    QCoro::Task<void> showOfflineSheet();

signals:
    // Any change of the state; the properties' own signals follow for the values that changed.
    void changed();
    void offlineModeChanged();
    void reconnectingChanged();
    void offlineCachedAtTextChanged();

private:
    PropertyNotifier m_notifier{this, &HomeOffline::changed};
    HomePageState* m_home;
    bool m_reconnecting = false;
    app_clock::Timer* m_reconnectTimer = nullptr;
    std::optional<QDateTime> m_offlineCachedAt;
};
