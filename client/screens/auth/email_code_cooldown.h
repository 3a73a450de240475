#pragma once
// The e-mail code row of the register and password-reset screens: the code request and the
// 60 s before another may be asked for, counted down in 1 s steps on the app clock. Owned
// by its screen's state, so the count ends with the screen.
#include "components/property_notifier.h"
#include "platform/clock.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

class EmailCodeCooldown : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the register and password-reset screens")
    // Seconds before another code may be asked for; 0 when one may be asked for now.
    Q_PROPERTY(int countdown READ countdown NOTIFY changed)
    // A code request is on its way.
    Q_PROPERTY(bool sending READ sending NOTIFY sendingChanged)
    // The button takes a tap: no cooldown and no request on its way.
    Q_PROPERTY(bool canSend READ canSend NOTIFY canSendChanged)
    // "auth.send_code", or the remaining seconds such as "42s".
    Q_PROPERTY(QString label READ label NOTIFY labelChanged)

public:
    static constexpr int kSeconds = 60;

    explicit EmailCodeCooldown(QObject* parent = nullptr);

    int countdown() const { return m_countdown; }
    bool sending() const { return m_sending; }
    bool canSend() const { return m_countdown < 1 && !m_sending; }
    QString label() const;

    // 60 at once, then one less every second until 0; a running count starts over.
    void start();
    // Asks the panel to mail a code to `address`. `typed` is the e-mail field's trimmed
    // text: when it is empty the user is asked for it first and nothing is sent. A tap
    // while a request is on its way, or during the cooldown, does nothing.
    QCoro::Task<void> send(QString typed, QString address);

signals:
    // Any change of the state; the properties' own signals follow for the values that changed.
    void changed();
    void sendingChanged();
    void canSendChanged();
    void labelChanged();

private:
    PropertyNotifier m_notifier{this, &EmailCodeCooldown::changed};
    void tick();
    void setSending(bool sending);

    app_clock::Timer* m_timer = nullptr;
    int m_countdown = 0;
    bool m_sending = false;
};
