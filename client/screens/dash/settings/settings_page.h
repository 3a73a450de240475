#pragma once
// The settings tab: the account (e-mail, balance, auto renewal), the appearance and routing
// choices, and the entries to every other settings and support page. The dashboard keeps it
// alive with the other tabs and reloads its routing mode on each switch to it.
#include "components/property_notifier.h"
#include "components/pull_refresh.h"
#include "shell/navigator.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

namespace settings_page {
// The platform the client runs on, as the version footer names it ("windows", "linux").
QString platformName();
}  // namespace settings_page

class SettingsPageState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // Account rows, as shown: "common.loading" while loading, "—" without a value.
    Q_PROPERTY(QString emailText READ emailText NOTIFY emailTextChanged)
    Q_PROPERTY(QString balanceText READ balanceText NOTIFY balanceTextChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool autoRenewalKnown READ autoRenewalKnown NOTIFY autoRenewalKnownChanged)
    Q_PROPERTY(bool autoRenewal READ autoRenewal NOTIFY autoRenewalChanged)
    Q_PROPERTY(bool autoRenewalBusy READ autoRenewalBusy NOTIFY autoRenewalBusyChanged)
    // The account notice below the account card; empty when there is none.
    Q_PROPERTY(QString accountNotice READ accountNotice NOTIFY accountNoticeChanged)
    Q_PROPERTY(QString busyAction READ busyAction NOTIFY busyActionChanged)

    // The routing mode and the modes offered (the defaults while the core gave none).
    Q_PROPERTY(QString mode READ modeText NOTIFY modeChanged)
    Q_PROPERTY(bool hasMode READ hasMode NOTIFY hasModeChanged)
    Q_PROPERTY(QStringList modes READ pickerModes NOTIFY modesChanged)
    Q_PROPERTY(bool modeBusy READ modeBusy NOTIFY modeBusyChanged)

    Q_PROPERTY(QString languageName READ languageName NOTIFY languageNameChanged)
    Q_PROPERTY(QString languageFlag READ languageFlag NOTIFY languageFlagChanged)

    // Which rows this build and panel flavour show; read again on every change.
    Q_PROPERTY(bool redeemVisible READ redeemVisible NOTIFY redeemVisibleChanged)
    Q_PROPERTY(bool depositVisible READ depositVisible NOTIFY depositVisibleChanged)
    Q_PROPERTY(bool autoRenewalVisible READ autoRenewalVisible NOTIFY autoRenewalVisibleChanged)
    Q_PROPERTY(bool trafficLogVisible READ trafficLogVisible NOTIFY trafficLogVisibleChanged)
    Q_PROPERTY(bool ticketsVisible READ ticketsVisible NOTIFY ticketsVisibleChanged)
    // The official website: the build's address, else the panel's link until the panel
    // answered that it has none.
    Q_PROPERTY(bool websiteVisible READ websiteVisible NOTIFY websiteVisibleChanged)
    Q_PROPERTY(bool supportVisible READ supportVisible NOTIFY supportVisibleChanged)
    Q_PROPERTY(bool debugLogVisible READ debugLogVisible NOTIFY debugLogVisibleChanged)

    // The version footer: empty until the version is known.
    Q_PROPERTY(QString footerText READ footerText NOTIFY footerTextChanged)
    Q_PROPERTY(bool footerTappable READ footerTappable NOTIFY footerTappableChanged)
    Q_PROPERTY(bool debugUnlocked READ debugUnlocked NOTIFY changed)
    // The pull-to-refresh header; its release runs refresh().
    Q_PROPERTY(PullRefresh* refresher READ refresher CONSTANT)

public:
    // Taps on the version footer that unlock the debug-log row.
    static constexpr int kUnlockCount = 7;

    explicit SettingsPageState(QObject* parent = nullptr);

    QString emailText() const;
    QString balanceText() const;
    bool loading() const { return m_loading; }
    bool autoRenewalKnown() const { return m_autoRenewal.has_value(); }
    bool autoRenewal() const { return m_autoRenewal.value_or(false); }
    bool autoRenewalBusy() const { return m_autoRenewalBusy; }
    QString accountNotice() const;
    QString busyAction() const { return m_busyAction.value_or(QString()); }

    const std::optional<QString>& mode() const { return m_mode; }
    QString modeText() const { return m_mode.value_or(QString()); }
    bool hasMode() const { return m_mode.has_value(); }
    const QStringList& modeList() const { return m_modeList; }
    QStringList pickerModes() const;
    bool modeBusy() const { return m_modeBusy; }

    QString languageName() const;
    QString languageFlag() const;

    bool redeemVisible() const;
    bool depositVisible() const;
    bool autoRenewalVisible() const;
    bool trafficLogVisible() const;
    bool ticketsVisible() const;
    bool websiteVisible() const;
    bool supportVisible() const;
    bool debugLogVisible() const;

    QString footerText() const;
    bool footerTappable() const { return !m_debugUnlocked; }
    bool debugUnlocked() const { return m_debugUnlocked; }
    const std::optional<QString>& email() const { return m_email; }
    const std::optional<qint64>& balance() const { return m_balance; }
    const QString& version() const { return m_version; }
    int versionTapCount() const { return m_versionTapCount; }
    PullRefresh* refresher() const { return m_refresher; }

    // The dashboard's hook: reloads the routing mode, not awaited.
    Q_INVOKABLE void refreshClashMode();
    // The page shown again (its tab chosen): the routing mode and the account are read again,
    // since a purchase, a cancel or a top-up elsewhere may have changed the balance.
    Q_INVOKABLE void pageShown();
    Q_INVOKABLE void setClashMode(const QString& mode);
    Q_INVOKABLE void setAutoRenewal(bool on);
    Q_INVOKABLE void tapVersion();
    // Pull to refresh: the account and the mode at once; the refresher hears when both end.
    Q_INVOKABLE void refresh();

    Q_INVOKABLE void openRedeem();
    Q_INVOKABLE void openDeposit();
    Q_INVOKABLE void openOrders();
    Q_INVOKABLE void openTrafficLog();
    Q_INVOKABLE void openTickets();
    Q_INVOKABLE void openInvite();
    Q_INVOKABLE void openChangePassword();
    Q_INVOKABLE void openLanguage();
    Q_INVOKABLE void openProxySettings();
    Q_INVOKABLE void openWebsite();
    Q_INVOKABLE void openSupport();
    Q_INVOKABLE void checkUpdate();
    Q_INVOKABLE void openDebugLog();
    Q_INVOKABLE void confirmLogout();

    QCoro::Task<void> loadUserInfo();
    QCoro::Task<void> loadClashMode();
    QCoro::Task<void> setClashModeFlow(QString mode);
    QCoro::Task<void> setAutoRenewalFlow(bool on);
    QCoro::Task<void> openWebsiteFlow();
    QCoro::Task<void> supportFlow();
    QCoro::Task<void> updateCheckFlow();
    QCoro::Task<void> refreshFlow();
    // Opens a page on top; the account is read again once it closes.
    QCoro::Task<void> openAndRereadFlow(Route::Id route);

signals:
    // Any change of the state; the properties' own signals follow for the values that changed.
    void changed();
    void emailTextChanged();
    void balanceTextChanged();
    void loadingChanged();
    void autoRenewalKnownChanged();
    void autoRenewalChanged();
    void autoRenewalBusyChanged();
    void accountNoticeChanged();
    void busyActionChanged();
    void modeChanged();
    void hasModeChanged();
    void modesChanged();
    void modeBusyChanged();
    void languageNameChanged();
    void languageFlagChanged();
    void redeemVisibleChanged();
    void depositVisibleChanged();
    void autoRenewalVisibleChanged();
    void trafficLogVisibleChanged();
    void ticketsVisibleChanged();
    void websiteVisibleChanged();
    void supportVisibleChanged();
    void debugLogVisibleChanged();
    void footerTextChanged();
    void footerTappableChanged();

private:
    PropertyNotifier m_notifier{this, &SettingsPageState::changed};
    void loadDeviceInfo();
    // The deposit and gift-card sheets' success: the account is read again.
    void refreshAccount();
    void setBusyAction(std::optional<QString> action);
    // Starts a flow without waiting; a failure that escapes it is logged, never thrown.
    void detach(QCoro::Task<void> (SettingsPageState::*flow)(), const char* name);

    std::optional<QString> m_email;
    std::optional<qint64> m_balance;
    std::optional<bool> m_autoRenewal;
    bool m_autoRenewalBusy = false;
    bool m_loading = true;
    std::optional<QString> m_busyAction;
    std::optional<QString> m_mode;
    QStringList m_modeList;
    bool m_modeBusy = false;
    // Mode changes begun so far: a load that began before the newest one read the core's
    // mode from before it and must not put that on screen.
    int m_modeChanges = 0;
    // Cleared once the panel answered a website tap without a link.
    bool m_panelWebsite = true;
    QString m_version;
    QString m_platform;
    int m_versionTapCount = 0;
    bool m_debugUnlocked = false;
    PullRefresh* m_refresher;
};
