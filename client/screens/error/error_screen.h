#pragma once
// The error screen's actions: retry, offline mode behind its confirmation sheet, the
// support chat, a copy of the log for support, and closing the client.
#include "shell/route_args.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

// What the offline confirmation sheet shows.
class OfflineConfirmArgs : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the error screen")
    // When the snapshot was saved, or "—" when that is unknown.
    Q_PROPERTY(QString timeText READ timeText CONSTANT)

public:
    explicit OfflineConfirmArgs(QString timeText, QObject* parent = nullptr)
        : QObject(parent), m_timeText(std::move(timeText)) {}
    QString timeText() const { return m_timeText; }

private:
    QString m_timeText;
};

class ErrorScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ErrorArgs* args READ args WRITE setArgs NOTIFY argsChanged)
    Q_PROPERTY(QString message READ message NOTIFY argsChanged)
    Q_PROPERTY(bool offlineAvailable READ offlineAvailable NOTIFY argsChanged)
    // A support chat is configured: the contact tip and button are shown.
    Q_PROPERTY(bool supportEnabled READ supportEnabled CONSTANT)

public:
    explicit ErrorScreenState(QObject* parent = nullptr);

    ErrorArgs* args() const { return m_args; }
    void setArgs(ErrorArgs* args);
    QString message() const { return m_args ? m_args->message() : QString(); }
    bool offlineAvailable() const { return m_args && m_args->offlineAvailable(); }
    bool supportEnabled() const;

    Q_INVOKABLE void retry();
    // Asks in a sheet first; only an explicit yes enters offline mode.
    Q_INVOKABLE void confirmOffline() { confirmOfflineFlow(); }
    Q_INVOKABLE void contactSupport();
    Q_INVOKABLE void copyLog();
    // Removes the tray icon, then ends the process with code 0; nothing else is cleaned
    // up (no core runs while this screen shows).
    Q_INVOKABLE void closeApp() { closeAppFlow(); }

    QCoro::Task<void> confirmOfflineFlow();
    QCoro::Task<void> closeAppFlow();

signals:
    void argsChanged();

private:
    QPointer<ErrorArgs> m_args;
};
