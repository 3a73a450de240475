#pragma once
// The subscription card: plan, status, traffic against the quota, expiry, the next reset and
// the offers to buy, renew or reset. Derived from the home state on every rebuild; the rules
// are plain functions so they are checked without a window.
#include "components/property_notifier.h"
#include "models/user_subscribe.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class Connection;
class HomePageState;

class HomeSubscribeCard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the home state")
    Q_PROPERTY(CardState cardState READ cardState NOTIFY cardStateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
    Q_PROPERTY(QString planName READ planName NOTIFY planNameChanged)
    // "used / quota"
    Q_PROPERTY(QString trafficText READ trafficText NOTIFY trafficTextChanged)
    Q_PROPERTY(qreal share READ share NOTIFY shareChanged)
    Q_PROPERTY(int percent READ percent NOTIFY percentChanged)
    Q_PROPERTY(Tone usageTone READ usageTone NOTIFY usageToneChanged)
    Q_PROPERTY(QString badgeText READ badgeText NOTIFY badgeTextChanged)
    Q_PROPERTY(Tone badgeTone READ badgeTone NOTIFY badgeToneChanged)
    // The compact card's date line, with the reset countdown appended.
    Q_PROPERTY(QString dateText READ dateText NOTIFY dateTextChanged)
    Q_PROPERTY(bool resetShown READ resetShown NOTIFY resetShownChanged)
    Q_PROPERTY(bool renewShown READ renewShown NOTIFY renewShownChanged)
    // The tablet's expiry card.
    Q_PROPERTY(QString tabletDateText READ tabletDateText NOTIFY tabletDateTextChanged)
    Q_PROPERTY(QString resetLine READ resetLine NOTIFY resetLineChanged)
    Q_PROPERTY(bool hasDayCount READ hasDayCount NOTIFY hasDayCountChanged)
    Q_PROPERTY(int dayCount READ dayCount NOTIFY dayCountChanged)
    Q_PROPERTY(Tone dayTone READ dayTone NOTIFY dayToneChanged)
    Q_PROPERTY(bool expiryWarning READ expiryWarning NOTIFY expiryWarningChanged)
    Q_PROPERTY(bool checkingPurchase READ checkingPurchase NOTIFY checkingPurchaseChanged)
    Q_PROPERTY(bool refreshSpinning READ refreshSpinning NOTIFY refreshSpinningChanged)

public:
    enum CardState { LoadingState, ErrorState, NoPlanState, PlanState };
    Q_ENUM(CardState)
    enum Tone { PrimaryTone, OrangeTone, ErrorTone, GreenTone };
    Q_ENUM(Tone)

    explicit HomeSubscribeCard(HomePageState* home);

    CardState cardState() const;
    QString errorText() const;
    QString planName() const;
    QString trafficText() const;
    qreal share() const;
    int percent() const { return percentOf(share()); }
    Tone usageTone() const { return usageToneOf(share()); }
    QString badgeText() const;
    Tone badgeTone() const;
    QString dateText() const;
    bool resetShown() const;
    bool renewShown() const;
    QString tabletDateText() const;
    QString resetLine() const;
    bool hasDayCount() const { return tabletExpiry().days.has_value(); }
    int dayCount() const { return int(tabletExpiry().days.value_or(0)); }
    Tone dayTone() const { return tabletExpiry().dayTone; }
    bool expiryWarning() const { return tabletExpiry().warning; }
    bool checkingPurchase() const;
    bool refreshSpinning() const;

    // The refresh icon and the retry buttons.
    Q_INVOKABLE void refresh();
    // Selects the purchase tab.
    Q_INVOKABLE void buy();
    // Fetches again while the button shows a spinner; a tap during a check does nothing.
    Q_INVOKABLE void alreadyPurchased();
    // The buy sheet for the cheapest renewal period; nothing without a positive price.
    Q_INVOKABLE void renew();
    // The buy sheet with the traffic reset only.
    Q_INVOKABLE void resetTraffic();

    // ---- the rules ----
    struct Offer {
        QString periodKey;  // "month_price" ... "onetime_price", "reset_price"
        qint64 priceFen = 0;
        bool operator==(const Offer&) const = default;
    };
    struct TabletExpiry {
        QString key;   // "home.unlimited", "home.expired_date", "home.expire_date"
        QString date;  // 2026-01-05
        std::optional<qint64> days;
        bool warning = false;
        Tone dayTone = PrimaryTone;
    };
    struct Badge {
        QString key;
        Tone tone = PrimaryTone;
    };

    static CardState stateOf(bool loading, bool hasError, const std::optional<SubscribeData>& subscribe);
    // Primary up to 0.7, orange above, error above 0.9.
    static Tone usageToneOf(double share);
    static int percentOf(double share);
    static Badge badgeOf(const SubscribeData& subscribe, const QDateTime& now);
    // Key and argument of the compact card's date line (the reset countdown not included).
    static std::pair<QString, QString> compactDateOf(const SubscribeData& subscribe, const QDateTime& now);
    static TabletExpiry tabletExpiryOf(const SubscribeData& subscribe, const QDateTime& now);
    // Shown at 95 % use with a positive reset price.
    static std::optional<Offer> resetOfferOf(const SubscribeData& subscribe);
    // Shown in the last 24 hours before the expiry of a renewable plan.
    static bool renewShownAt(const SubscribeData& subscribe, const QDateTime& now);
    // The lowest positive period price; the earlier period wins a tie.
    static std::optional<Offer> cheapestRenewalOf(const PlanData& plan);
    // The tablet's usage ring: 0.75 of the smaller side, within 60 .. 130.
    Q_INVOKABLE static qreal ringSide(qreal width, qreal height);

signals:
    // Any change of the state; the properties' own signals follow for the values that changed.
    void changed();
    void cardStateChanged();
    void errorTextChanged();
    void planNameChanged();
    void trafficTextChanged();
    void shareChanged();
    void percentChanged();
    void usageToneChanged();
    void badgeTextChanged();
    void badgeToneChanged();
    void dateTextChanged();
    void resetShownChanged();
    void renewShownChanged();
    void tabletDateTextChanged();
    void resetLineChanged();
    void hasDayCountChanged();
    void dayCountChanged();
    void dayToneChanged();
    void expiryWarningChanged();
    void checkingPurchaseChanged();
    void refreshSpinningChanged();

private:
    PropertyNotifier m_notifier{this, &HomeSubscribeCard::changed};
    QDateTime now() const;
    const std::optional<SubscribeData>& subscribe() const;
    TabletExpiry tabletExpiry() const;

    HomePageState* m_home;
    Connection& m_connection;
};
