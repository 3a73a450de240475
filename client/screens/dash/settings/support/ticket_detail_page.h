#pragma once
// One support ticket as a chat thread: its messages, the user's replies, closing it, and a
// poll of the panel every 5 s while the ticket is open.
#include "models/ticket.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>
#include <vector>

#include "shell/navigator.h"

namespace app_clock {
class Timer;
}

class TicketMessageModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the ticket conversation")

public:
    enum Role { TextRole = Qt::UserRole + 1, MineRole, TimeRole };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setMessages(std::vector<TicketMessage> messages);
    const std::vector<TicketMessage>& messages() const { return m_messages; }

private:
    std::vector<TicketMessage> m_messages;
};

class TicketDetailPageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The page's route, carrying TicketDetailArgs; setting it loads the ticket.
    Q_PROPERTY(Route* route READ route WRITE setRoute NOTIFY routeChanged)
    Q_PROPERTY(int ticketId READ ticketId NOTIFY routeChanged)
    // The subject, or the translated "ticket.title" while there is none.
    Q_PROPERTY(QString title READ title NOTIFY ticketChanged)
    Q_PROPERTY(bool hasTicket READ hasTicket NOTIFY ticketChanged)
    Q_PROPERTY(bool closed READ closed NOTIFY ticketChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY sendingChanged)
    Q_PROPERTY(bool closing READ closing NOTIFY closingChanged)
    Q_PROPERTY(QString replyText READ replyText WRITE setReplyText NOTIFY replyTextChanged)
    Q_PROPERTY(TicketMessageModel* messages READ messages CONSTANT)
    Q_PROPERTY(bool polling READ polling NOTIFY pollingChanged)

public:
    static constexpr std::chrono::milliseconds kPollInterval{5000};

    explicit TicketDetailPageState(QObject* parent = nullptr);

    Route* route() const { return m_route; }
    void setRoute(Route* route);
    int ticketId() const { return m_ticketId; }
    QString title() const;
    bool hasTicket() const { return m_ticket.has_value(); }
    bool closed() const { return m_ticket && m_ticket->closed; }
    bool loading() const { return m_loading; }
    bool sending() const { return m_sending; }
    bool closing() const { return m_closing; }
    QString replyText() const { return m_replyText; }
    void setReplyText(const QString& text);
    TicketMessageModel* messages() const { return m_messages; }
    bool polling() const;
    const std::optional<TicketThread>& ticket() const { return m_ticket; }

    Q_INVOKABLE void send() { sendFlow(); }
    Q_INVOKABLE void closeTicket() { closeFlow(); }

    QCoro::Task<void> loadFlow();
    QCoro::Task<void> pollFlow();
    QCoro::Task<void> sendFlow();
    QCoro::Task<void> closeFlow();

signals:
    void routeChanged();
    void ticketChanged();
    void loadingChanged();
    void sendingChanged();
    void closingChanged();
    void replyTextChanged();
    void pollingChanged();
    // The view scrolls the thread to its end after the next frame.
    void scrollToBottomRequested();

private:
    // Shown: the state lives and its route is still on the stack.
    static bool shown(const QPointer<TicketDetailPageState>& self);
    QCoro::Task<std::optional<TicketThread>> fetch();
    void startPolling();
    void stopPolling();
    void setTicket(TicketThread ticket);

    QPointer<Route> m_route;
    int m_ticketId = 0;
    std::optional<TicketThread> m_ticket;
    TicketMessageModel* m_messages;
    bool m_loading = true;
    bool m_sending = false;
    bool m_closing = false;
    QString m_replyText;
    app_clock::Timer* m_pollTimer = nullptr;
};
