#pragma once
// Typed arguments of the routes that take any. A view reads them as `route.args as XArgs`;
// callbacks stay in C++ behind invokable methods.
#include "models/user_subscribe.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

// The start-up status that the loading screen shows: a translation key, "" before the
// first step. The start-up owns it; the route only points at it.
class LoadingArgs : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the start-up")
    Q_PROPERTY(QString statusKey READ statusKey NOTIFY statusChanged)
    // The status in the current locale; empty while the key is empty.
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)

public:
    explicit LoadingArgs(QObject* parent = nullptr);
    QString statusKey() const { return m_key; }
    QString status() const;
    void setStatusKey(const QString& key);

signals:
    void statusChanged();

private:
    QString m_key;
};

// What the error screen shows and the two actions it hands back to the start-up.
class ErrorArgs : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the start-up")
    Q_PROPERTY(QString message READ message CONSTANT)
    Q_PROPERTY(bool offlineAvailable READ offlineAvailable CONSTANT)

public:
    ErrorArgs(QString message, std::function<void()> onRetry, std::function<void()> onOfflineMode,
              std::optional<QDateTime> offlineCachedAt, QObject* parent = nullptr);

    QString message() const { return m_message; }
    // Offline mode is offered only when the start-up passed its action.
    bool offlineAvailable() const { return static_cast<bool>(m_onOfflineMode); }
    const std::optional<QDateTime>& offlineCachedAt() const { return m_offlineCachedAt; }

    Q_INVOKABLE void retry();
    Q_INVOKABLE void enterOfflineMode();

private:
    QString m_message;
    std::function<void()> m_onRetry;
    std::function<void()> m_onOfflineMode;
    std::optional<QDateTime> m_offlineCachedAt;
};

class OrderDetailArgs : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the page that opens the order")
    Q_PROPERTY(QString tradeNo READ tradeNo CONSTANT)

public:
    explicit OrderDetailArgs(QString tradeNo, QObject* parent = nullptr)
        : QObject(parent), m_tradeNo(std::move(tradeNo)) {}
    // Text: panel trade numbers exceed 64-bit integers.
    QString tradeNo() const { return m_tradeNo; }

private:
    QString m_tradeNo;
};

class TicketDetailArgs : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the ticket list")
    Q_PROPERTY(int ticketId READ ticketId CONSTANT)

public:
    explicit TicketDetailArgs(int ticketId, QObject* parent = nullptr) : QObject(parent), m_id(ticketId) {}
    int ticketId() const { return m_id; }

private:
    int m_id;
};

class ProxySettingsArgs : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the settings page")
    Q_PROPERTY(QString mode READ modeText CONSTANT)
    Q_PROPERTY(bool hasMode READ hasMode CONSTANT)

public:
    ProxySettingsArgs(std::optional<QString> mode, std::function<void()> onRefresh, QObject* parent = nullptr)
        : QObject(parent), m_mode(std::move(mode)), m_onRefresh(std::move(onRefresh)) {}
    // The routing mode the settings page held when it opened the page; none before its first load.
    const std::optional<QString>& mode() const { return m_mode; }
    QString modeText() const { return m_mode.value_or(QString()); }
    bool hasMode() const { return m_mode.has_value(); }
    // Makes the settings page reload its routing mode.
    Q_INVOKABLE void refresh() {
        if (m_onRefresh) m_onRefresh();
    }

private:
    std::optional<QString> m_mode;
    std::function<void()> m_onRefresh;
};

class CrispChatArgs : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the support-chat helper")
    Q_PROPERTY(QString websiteId READ websiteId CONSTANT)

public:
    CrispChatArgs(QString websiteId, std::optional<SubscribeData> subscribe, QObject* parent = nullptr)
        : QObject(parent), m_websiteId(std::move(websiteId)), m_subscribe(std::move(subscribe)) {}
    QString websiteId() const { return m_websiteId; }
    // For the page's state class; it never reaches QML as data.
    const std::optional<SubscribeData>& subscribe() const { return m_subscribe; }

private:
    QString m_websiteId;
    std::optional<SubscribeData> m_subscribe;
};

// A sheet that reports success to the page that opened it (the deposit and gift-card
// sheets reload the settings page's account through it).
class OnSuccessArgs : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the page that opens the sheet")

public:
    explicit OnSuccessArgs(std::function<void()> onSuccess, QObject* parent = nullptr)
        : QObject(parent), m_onSuccess(std::move(onSuccess)) {}
    Q_INVOKABLE void succeeded() {
        if (m_onSuccess) m_onSuccess();
    }

private:
    std::function<void()> m_onSuccess;
};
