#pragma once
// Offline mode on the home screen: the snapshot's time and the reconnect attempts (the
// connection's), the offline sheet. Part of the
// home state, which owns it.
#include "components/property_notifier.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

class Connection;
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
    bool reconnecting() const;
    QString offlineCachedAtText() const;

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
    Connection& m_connection;
};
