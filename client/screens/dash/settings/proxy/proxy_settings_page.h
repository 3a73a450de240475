#pragma once
// The proxy settings page: the local proxy's address (on the LAN address when LAN access is
// allowed), the LAN switch, launch at login, the privileged service's install and removal,
// and the entries of the chain-proxy and routing-rule editors with their counts.
#include "components/property_notifier.h"
#include "components/pull_refresh.h"
#include "connection/connection.h"
#include "platform/network_interfaces.h"
#include "shell/route_args.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace proxy_settings {

// The first address of the host that is neither a loopback nor a link-local one, walking
// the interfaces and their addresses in the platform's order.
std::optional<QString> firstUsableAddress(const std::vector<network_interfaces::Interface>& interfaces);
// The local proxy's address: the LAN address ("0.0.0.0" while none is known) when LAN
// access is allowed, else the loopback address, then ":" and the port.
QString proxyAddress(bool allowLan, const std::optional<QString>& localIp, int port);

}  // namespace proxy_settings

class ProxySettingsPageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ProxySettingsArgs* args READ args WRITE setArgs NOTIFY argsChanged)
    // The routing mode is known: the address is shown and can be copied.
    Q_PROPERTY(bool addressShown READ addressShown NOTIFY addressShownChanged)
    Q_PROPERTY(QString address READ address NOTIFY addressChanged)
    Q_PROPERTY(bool allowLan READ allowLan NOTIFY allowLanChanged)
    Q_PROPERTY(bool launchAtLoginKnown READ launchAtLoginKnown NOTIFY launchAtLoginKnownChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(int ruleCount READ ruleCount NOTIFY ruleCountChanged)
    Q_PROPERTY(int chainCount READ chainCount NOTIFY chainCountChanged)
    Q_PROPERTY(bool serviceKnown READ serviceKnown NOTIFY serviceKnownChanged)
    Q_PROPERTY(bool serviceInstalled READ serviceInstalled NOTIFY serviceInstalledChanged)
    Q_PROPERTY(bool serviceBusy READ serviceBusy NOTIFY serviceBusyChanged)
    // Enhanced mode is wanted for the current or next core (read at every change).
    Q_PROPERTY(bool tunEnabled READ tunEnabled NOTIFY tunEnabledChanged)
    // The translation key of the service row's status line.
    Q_PROPERTY(QString serviceStatusKey READ serviceStatusKey NOTIFY serviceStatusKeyChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
    // The pull-to-refresh header's state; a release past its threshold runs refresh().
    Q_PROPERTY(PullRefresh* refresher READ refresher CONSTANT)

public:
    explicit ProxySettingsPageState(QObject* parent = nullptr);

    ProxySettingsArgs* args() const { return m_args; }
    void setArgs(ProxySettingsArgs* args);

    bool addressShown() const { return m_clashMode.has_value(); }
    const std::optional<QString>& clashMode() const { return m_clashMode; }
    QString address() const;
    bool allowLan() const { return m_allowLan; }
    const std::optional<QString>& localIp() const { return m_localIp; }
    bool launchAtLoginKnown() const { return m_launchAtLogin.has_value(); }
    bool launchAtLogin() const { return m_launchAtLogin.value_or(false); }
    int ruleCount() const { return m_ruleCount; }
    int chainCount() const { return m_chainCount; }
    bool serviceKnown() const { return m_serviceInstalled.has_value(); }
    bool serviceInstalled() const { return m_serviceInstalled.value_or(false); }
    bool serviceBusy() const { return m_serviceBusy; }
    bool tunEnabled() const;
    QString serviceStatusKey() const;
    bool refreshing() const { return m_refreshing; }
    PullRefresh* refresher() const { return m_refresher; }

    Q_INVOKABLE void copyAddress();
    Q_INVOKABLE void setAllowLan(bool value) { setAllowLanFlow(value); }
    Q_INVOKABLE void setLaunchAtLogin(bool value) { setLaunchAtLoginFlow(value); }
    Q_INVOKABLE void installService() { installServiceFlow(); }
    Q_INVOKABLE void confirmUninstallService() { confirmUninstallFlow(); }
    Q_INVOKABLE void openChainProxy() { openChainProxyFlow(); }
    Q_INVOKABLE void openRoutingRules() { openRoutingRulesFlow(); }
    // The pull to refresh.
    Q_INVOKABLE void refresh() { refreshFlow(); }

    // The loads the page starts when it is made, each on its own.
    void startLoads();
    void loadAllowLan();
    QCoro::Task<void> resolveLocalIp();
    // The enabled entries of one editor's store (the routing rules or the chain proxies).
    template <typename Store>
    QCoro::Task<void> loadEnabledCount(int ProxySettingsPageState::*count);
    QCoro::Task<void> loadServiceStatus();
    QCoro::Task<void> loadLaunchAtLogin();

    QCoro::Task<void> refreshFlow();
    QCoro::Task<void> setAllowLanFlow(bool value);
    QCoro::Task<void> setLaunchAtLoginFlow(bool value);
    QCoro::Task<void> installServiceFlow() { return changeServiceFlow(true); }
    QCoro::Task<void> confirmUninstallFlow();
    QCoro::Task<void> uninstallServiceFlow() { return changeServiceFlow(false); }
    // Installs or removes the privileged service, the page busy meanwhile.
    QCoro::Task<void> changeServiceFlow(bool install);
    QCoro::Task<void> openChainProxyFlow();
    QCoro::Task<void> openRoutingRulesFlow();

signals:
    void argsChanged();
    // Any change of the state; the properties' own signals follow for the values that changed.
    void changed();
    void addressShownChanged();
    void addressChanged();
    void allowLanChanged();
    void launchAtLoginKnownChanged();
    void launchAtLoginChanged();
    void ruleCountChanged();
    void chainCountChanged();
    void serviceKnownChanged();
    void serviceInstalledChanged();
    void serviceBusyChanged();
    void tunEnabledChanged();
    void serviceStatusKeyChanged();

protected:
    // The running core (tests answer for it).
    virtual QCoro::Task<bool> coreIsRunning();
    virtual QCoro::Task<bool> restartCore();
    // The routing mode as the connection reads it.
    virtual QCoro::Task<Connection::RoutingModes> readRoutingMode();

private:
    PropertyNotifier m_notifier{this, &ProxySettingsPageState::changed};
    QPointer<ProxySettingsArgs> m_args;
    bool m_argsTaken = false;
    std::optional<QString> m_clashMode;
    bool m_allowLan = false;
    std::optional<QString> m_localIp;
    int m_ruleCount = 0;
    int m_chainCount = 0;
    std::optional<bool> m_serviceInstalled;
    bool m_serviceBusy = false;
    std::optional<bool> m_launchAtLogin;
    bool m_refreshing = false;
    PullRefresh* m_refresher;
    int m_lanChange = 0;
};
