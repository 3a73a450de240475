#pragma once
// The support ticket list: the user's tickets with their status, a tap into the
// conversation, and, where the build allows it, a new ticket through a sheet.
#include "models/ticket.h"
#include "screens/dash/settings/panel_list_state.h"

#include <QAbstractListModel>
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <vector>

namespace ticket_page {

struct TicketStatus {
    QString labelKey;
    QColor color;
    bool operator==(const TicketStatus&) const = default;
};

// The badge of a ticket. The panels read "reply_status" oppositely: V2Board and its forks
// set 1 when the user writes and 0 when staff answers; XBoard sets 0 when the user writes
// and 1 when staff answers. The family is read at every call.
TicketStatus ticketStatus(qint64 status, qint64 replyStatus);

}  // namespace ticket_page

class TicketListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the ticket list")

public:
    enum Role { IdRole = Qt::UserRole + 1, SubjectRole, StatusKeyRole, StatusColorRole, TimeRole };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setTickets(std::vector<TicketRecord> tickets);
    const std::vector<TicketRecord>& tickets() const { return m_tickets; }
    // The record's "id", 0 when it has none.
    int ticketId(int row) const;

private:
    std::vector<TicketRecord> m_tickets;
};

class TicketPageState : public PanelListState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(TicketListModel* tickets READ tickets CONSTANT)
    // The build lets users open tickets: the plus button shows.
    Q_PROPERTY(bool canCreate READ canCreate CONSTANT)

public:
    // Starts loading at once.
    explicit TicketPageState(QObject* parent = nullptr);

    TicketListModel* tickets() const { return m_model; }
    bool canCreate() const { return m_canCreate; }

    // Opens the conversation of the ticket in that row and reloads once it is closed.
    Q_INVOKABLE void openTicket(int row) { openTicketFlow(row); }
    QCoro::Task<void> openTicketFlow(int row);
    // Opens the new-ticket sheet and returns at once.
    Q_INVOKABLE void showCreateSheet();

protected:
    int itemCount() const override { return m_model->rowCount(); }

private:
    TicketListModel* m_model;
    bool m_canCreate;
};

// The new-ticket sheet; made afresh for every opening, so it starts empty.
class NewTicketSheetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the ticket list")
    Q_PROPERTY(QString subject READ subject WRITE setSubject NOTIFY subjectChanged)
    Q_PROPERTY(QString message READ message WRITE setMessage NOTIFY messageChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    // `page` is the list that opened the sheet; it is told of a created ticket.
    explicit NewTicketSheetState(TicketPageState* page);

    QString subject() const { return m_subject; }
    void setSubject(const QString& v);
    QString message() const { return m_message; }
    void setMessage(const QString& v);
    bool busy() const { return m_busy; }

    Q_INVOKABLE void create() { createFlow(); }
    QCoro::Task<void> createFlow();

signals:
    void subjectChanged();
    void messageChanged();
    void busyChanged();

private:
    void setBusy(bool busy);

    QPointer<TicketPageState> m_page;
    QString m_subject;
    QString m_message;
    bool m_busy = false;
};
