#pragma once
// What this client learns about the orders it placed or watched and the gift cards it
// redeemed, for the parts of the client that show what they change (a paid order or a
// redeemed card renews the subscription home shows). One instance for the application; those
// who learn of a payment or a redemption report it here.
#include <QObject>
#include <QString>

class OrderEvents : public QObject {
    Q_OBJECT

public:
    static OrderEvents& instance();

    // The panel said the order is paid: a checkout's answer, or a status check that found it
    // paid. Every report is passed on; a listener that reads the subscription again does no
    // harm by reading it twice.
    void reportPaid(const QString& tradeNo);
    // The panel took a gift card: whatever it granted (a plan, days, traffic, a reset, a
    // balance) may have changed the subscription.
    void reportRedeemed();

signals:
    void orderPaid(QString tradeNo);
    // The subscription may differ from what was last read: after each paid order and each
    // redeemed gift card.
    void subscriptionChanged();

private:
    OrderEvents() = default;
};
