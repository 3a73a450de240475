#pragma once
// The two routing switches of the connect card, over the connection's (which the tray shares):
// the system proxy and enhanced mode. Part of the home state, which owns it.
#include "components/property_notifier.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class Connection;
class HomePageState;

class HomeSwitches : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the home state")
    Q_PROPERTY(bool systemProxy READ systemProxy NOTIFY systemProxyChanged)
    // Enhanced (TUN) mode as it runs: on once a TUN core is up.
    Q_PROPERTY(bool tunEnabled READ tunEnabled NOTIFY tunEnabledChanged)
    Q_PROPERTY(bool tunToggling READ tunToggling NOTIFY changed)

public:
    explicit HomeSwitches(HomePageState* home);

    // The connect card's switches; they act only over a running core.
    Q_INVOKABLE void systemProxyTapped();
    Q_INVOKABLE void enhancedModeTapped();

    bool systemProxy() const;
    bool tunEnabled() const;
    bool tunToggling() const;

signals:
    // Any change of the state; the properties' own signals follow for the values that changed.
    void changed();
    void systemProxyChanged();
    void tunEnabledChanged();

private:
    PropertyNotifier m_notifier{this, &HomeSwitches::changed};

    Connection& m_connection;
};
