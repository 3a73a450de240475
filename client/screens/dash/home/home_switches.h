#pragma once
// The two routing switches of the connect card and the tray: the system proxy and enhanced
// mode, with the offer to install the privileged service. Part of the home state, which owns
// it.
#include "components/property_notifier.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <exception>

class HomePageState;

class HomeSwitches : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the home state")
    Q_PROPERTY(bool systemProxy READ systemProxy NOTIFY systemProxyChanged)
    // Enhanced (TUN) mode wanted for the current and the next core.
    Q_PROPERTY(bool tunEnabled READ tunEnabled NOTIFY tunEnabledChanged)
    Q_PROPERTY(bool tunToggling READ tunToggling NOTIFY changed)

public:
    explicit HomeSwitches(HomePageState* home);

    // The connect card's switches; they act only over a running core.
    Q_INVOKABLE void systemProxyTapped();
    Q_INVOKABLE void enhancedModeTapped();

    bool systemProxy() const { return m_systemProxy; }
    bool tunEnabled() const;
    bool tunToggling() const { return m_tunToggling; }
    // The proxy as it now is, set elsewhere (the tray, the engine clearing it).
    void setSystemProxy(bool on);

    QCoro::Task<void> toggleHttpProxy();
    QCoro::Task<void> toggleTunMode();
    QCoro::Task<bool> promptInstallDaemonIfNeeded();
    // The toast of a failed enhanced-mode switch, chosen by the engine error's kind.
    static QString tunFailureMessage(const std::exception& error);

signals:
    // Any change of the state; the properties' own signals follow for the values that changed.
    void changed();
    void systemProxyChanged();
    void tunEnabledChanged();

private:
    PropertyNotifier m_notifier{this, &HomeSwitches::changed};
    friend struct HomeStateProbe;  // tests set the state a case starts from

    HomePageState* m_home;
    bool m_systemProxy = false;
    bool m_tunToggling = false;
    bool m_proxyBusy = false;
};
