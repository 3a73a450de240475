#pragma once
// What this client learns about the orders it placed or watched, for the parts of the client
// that show what an order changes (a paid order renews the subscription home shows). One
// instance for the application; those who learn of a payment report it here.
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

signals:
    void orderPaid(QString tradeNo);

private:
    OrderEvents() = default;
};
