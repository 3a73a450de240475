/*
 * Lists the user's support tickets, opens their conversations and creates new tickets.
 * TicketPageState loads the records through its base class into TicketListModel, which works out
 * each badge from two status numbers when a role is read. Opening a row pushes a route and reloads
 * the list on return; the sheet state sends a new ticket, closes its sheet and then reloads the
 * list. Guarded pointers carry both flows over their waits.
 */
#include "screens/dash/settings/support/ticket_page.h"

#include "config.h"
#include "models/display_format.h"
#include "panel/capabilities.h"
#include "panel/support.h"
#include "services/i18n.h"
#include "services/request.h"
#include "services/toast.h"
#include "shell/navigator.h"
#include "shell/route_args.h"
#include "shell/sheet_presenter.h"
#include "shell/theme.h"

namespace ticket_page {

TicketStatus ticketStatus(qint64 status, qint64 replyStatus) {
    const Theme& theme = Theme::instance();
    // Tested first, so the reply status of a closed ticket has no effect.
    if (status == 1) return {QStringLiteral("ticket.status_closed"), theme.grey()};
    // Whether the last word is the user's, so the ticket waits for staff.
    const bool waiting = panel::capabilities().userReplyIsZero ? replyStatus == 0 : replyStatus != 0;
    // With userReplyIsZero set, a reply status of 0 gives the orange badge and 1 the green one;
    // without it, 0 is green and 1 is orange.
    if (waiting) return {QStringLiteral("ticket.status_open"), theme.orange()};
    return {QStringLiteral("ticket.status_replied"), theme.green()};
}

}  // namespace ticket_page

// ---- the list ----

int TicketListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_tickets.size());
}

QVariant TicketListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const TicketRecord& t = m_tickets[static_cast<size_t>(index.row())];
    switch (role) {
    case IdRole: return t.id;
    case Qt::DisplayRole:
    case SubjectRole: return t.subject;
    // This role carries the translation key, not the translated text.
    case StatusKeyRole: return ticket_page::ticketStatus(t.status, t.replyStatus).labelKey;
    case StatusColorRole: return ticket_page::ticketStatus(t.status, t.replyStatus).color;
    case TimeRole: return display_format::panelTime(t.updatedAt);
    default: return {};
    }
}

QHash<int, QByteArray> TicketListModel::roleNames() const {
    return {{IdRole, "ticketId"},
            {SubjectRole, "subject"},
            {StatusKeyRole, "statusKey"},
            {StatusColorRole, "statusColor"},
            {TimeRole, "timeText"}};
}

void TicketListModel::setTickets(std::vector<TicketRecord> tickets) {
    beginResetModel();
    m_tickets = std::move(tickets);
    endResetModel();
}

int TicketListModel::ticketId(int row) const {
    // A row outside the list gives 0 instead of reading past the vector.
    if (row < 0 || row >= rowCount()) return 0;
    return m_tickets[static_cast<size_t>(row)].id;
}

// ---- the page ----

TicketPageState::TicketPageState(QObject* parent)
    : PanelListState(reading<std::vector<TicketRecord>>(
                         panel::support::tickets,
                         [this](std::vector<TicketRecord> tickets) { m_model->setTickets(std::move(tickets)); }),
                     parent),
      m_model(new TicketListModel(this)),
      m_canCreate(config::config().flag(QStringLiteral("allow_create_ticket"))) {
    // The reader handed to the base class uses m_model, which is initialised only after the base.
    // Loading may therefore start here in the body, not from the base constructor.
    load();
}

QCoro::Task<void> TicketPageState::openTicketFlow(int row) {
    QPointer<PanelListState> self(this);
    const int id = m_model->ticketId(row);
    auto* args = new TicketDetailArgs(id);
    // The wait lasts as long as the conversation is open, and this page may go away in the
    // meantime; hence the guarded pointer taken above.
    co_await Navigator::instance().push(Route::TicketDetail, args);
    // New replies and a changed status show once the conversation is closed.
    if (shown(self)) self->load();
}

void TicketPageState::showCreateSheet() {
    SheetPresenter::instance().present(Sheet::NewTicket, new NewTicketSheetState(this));
}

// ---- the new-ticket sheet ----

NewTicketSheetState::NewTicketSheetState(TicketPageState* page) : m_page(page) {}

// Emits only on a real change, so a two-way binding to a text field does not loop.
void NewTicketSheetState::setSubject(const QString& v) {
    if (m_subject == v) return;
    m_subject = v;
    emit subjectChanged();
}

void NewTicketSheetState::setMessage(const QString& v) {
    if (m_message == v) return;
    m_message = v;
    emit messageChanged();
}

void NewTicketSheetState::setBusy(bool busy) {
    if (m_busy == busy) return;
    m_busy = busy;
    emit busyChanged();
}

QCoro::Task<void> NewTicketSheetState::createFlow() {
    QPointer<NewTicketSheetState> self(this);
    // The presenter makes the sheet this state's parent; a closed sheet is no longer shown.
    const auto sheetShown = [&self] {
        auto* sheet = self ? qobject_cast<Sheet*>(self->parent()) : nullptr;
        // A state without a sheet as parent counts as shown, so the flow also works outside a
        // presenter; a destroyed state does not.
        return self && (!sheet || sheet->isOpen());
    };
    // Refuses a second tap while the request runs, which would otherwise open the ticket twice.
    if (m_busy) co_return;
    const QString subject = m_subject.trimmed();
    const QString message = m_message.trimmed();
    // Checked after trimming, so a subject of two spaces is refused before busy is set or a
    // request is made.
    if (subject.isEmpty() || message.isEmpty()) {
        AppToast::error(this, i18n::tr(QStringLiteral("auth.fill_all_fields")));
        co_return;
    }
    setBusy(true);
    std::exception_ptr failure;
    try {
        co_await panel::support::openTicket(subject, message);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!sheetShown()) co_return;
    if (failure) {
        AppToast::error(this, request::extractErrorMessage(failure, i18n::tr(QStringLiteral("common.submit_failed"))));
        // Busy is released only on failure, where the sheet stays open with its text for another
        // try; after success the sheet closes.
        setBusy(false);
        co_return;
    }
    // Copied to a local because the sheet is this state's parent and may delete it when it goes;
    // no member is read after the close.
    QPointer<TicketPageState> page = m_page;
    if (auto* sheet = qobject_cast<Sheet*>(parent())) sheet->close(true);
    // The list can be gone by now, so it is tested separately from the sheet before the toast and
    // the reload.
    if (PageLoadState::shown(page)) {
        AppToast::success(page, i18n::tr(QStringLiteral("ticket.submit")));
        page->load();
    }
}
