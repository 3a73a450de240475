/*
 * Loads one support ticket's thread, shows it and keeps it current. The first route given to
 * setRoute starts loadFlow, and a loaded open ticket starts the timer that runs pollFlow. A sent
 * reply goes through loadFlow again, while closing the ticket stops the timer and pops the route.
 * The page can go away during any request, so each flow tests shown before it touches the state
 * again.
 */
#include "screens/dash/settings/support/ticket_detail_page.h"

#include "models/display_format.h"
#include "panel/support.h"
#include "platform/clock.h"
#include "services/i18n.h"
#include "services/request.h"
#include "services/toast.h"
#include "shell/navigator.h"
#include "shell/route_args.h"

// ---- the thread ----

int TicketMessageModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_messages.size());
}

QVariant TicketMessageModel::data(const QModelIndex& index, int role) const {
    // An index with a negative row is already invalid, so only the upper bound needs a test.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const TicketMessage& m = m_messages[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case TextRole: return m.text;
    case MineRole: return m.mine;
    case TimeRole: return display_format::panelMonthDayTime(m.updatedAt);
    default: return {};
    }
}

QHash<int, QByteArray> TicketMessageModel::roleNames() const {
    return {{TextRole, "text"}, {MineRole, "mine"}, {TimeRole, "timeText"}};
}

// A reset makes attached views rebuild their rows, so pollFlow avoids this call while the message
// count is unchanged.
void TicketMessageModel::setMessages(std::vector<TicketMessage> messages) {
    beginResetModel();
    m_messages = std::move(messages);
    endResetModel();
}

// ---- the page ----

TicketDetailPageState::TicketDetailPageState(QObject* parent)
    : QObject(parent), m_messages(new TicketMessageModel(this)) {
    // title() may return translated text and is announced by ticketChanged, so a new locale has to
    // raise that signal too.
    connect(&i18n::Translator::instance(), &i18n::Translator::localeChanged, this,
            &TicketDetailPageState::ticketChanged);
}

void TicketDetailPageState::setRoute(Route* route) {
    if (m_route == route) return;
    // Read before m_route is replaced; a later change from one live route to another does not load
    // again.
    const bool first = !m_route;
    m_route = route;
    // The id must be in place before routeChanged, which also announces ticketId, and before
    // loadFlow requests the thread.
    if (auto* args = route ? qobject_cast<TicketDetailArgs*>(route->args()) : nullptr) m_ticketId = args->ticketId();
    // The timer goes with the page, whenever its view is taken down.
    if (route) connect(route, &Route::closed, this, &TicketDetailPageState::stopPolling);
    emit routeChanged();
    if (first && route) loadFlow();
}

QString TicketDetailPageState::title() const {
    const QString subject = m_ticket ? m_ticket->subject : QString();
    return subject.isEmpty() ? i18n::tr(QStringLiteral("ticket.title")) : subject;
}

void TicketDetailPageState::setReplyText(const QString& text) {
    if (m_replyText == text) return;
    m_replyText = text;
    emit replyTextChanged();
}

bool TicketDetailPageState::polling() const { return m_pollTimer && m_pollTimer->isActive(); }

// Static and given the guarded pointer, so that it can be asked after the object is gone: a null
// self ends the test before any member is read.
bool TicketDetailPageState::shown(const QPointer<TicketDetailPageState>& self) {
    return self && self->m_route && self->m_route->isActive();
}

void TicketDetailPageState::setTicket(TicketThread ticket) {
    // The model gets its copy of the messages first; after the move on the next line the thread no
    // longer holds them.
    m_messages->setMessages(ticket.messages);
    m_ticket = std::move(ticket);
    emit ticketChanged();
}

QCoro::Task<std::optional<TicketThread>> TicketDetailPageState::fetch() {
    const int id = m_ticketId;
    co_return co_await panel::support::ticket(id);
}

QCoro::Task<void> TicketDetailPageState::loadFlow() {
    QPointer<TicketDetailPageState> self(this);
    // No indicator beforehand: a reload keeps the thread on screen.
    std::optional<TicketThread> data;
    // The exception is kept instead of handled in the catch, so that one shown test covers success
    // and failure alike.
    std::exception_ptr failure;
    try {
        data = co_await fetch();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!shown(self)) co_return;
    if (failure) {
        // A failed load does not touch the timer: after a reply, polling that already runs goes
        // on.
        m_loading = false;
        emit loadingChanged();
        AppToast::error(this, request::extractErrorMessage(failure, i18n::tr(QStringLiteral("common.load_failed"))));
        co_return;
    }
    if (!data) co_return;
    setTicket(std::move(*data));
    m_loading = false;
    emit loadingChanged();
    emit scrollToBottomRequested();
    startPolling();
}

void TicketDetailPageState::startPolling() {
    // Dropping the old timer first leaves at most one running and counts the interval anew from
    // this load. For a closed ticket the call only stops polling.
    stopPolling();
    if (closed()) return;
    m_pollTimer = app_clock::clock().createTimer(this);
    connect(m_pollTimer, &app_clock::Timer::timeout, this, [this] { pollFlow(); });
    m_pollTimer->start(kPollInterval);
    emit pollingChanged();
}

void TicketDetailPageState::stopPolling() {
    if (!m_pollTimer) return;
    m_pollTimer->stop();
    // Deleted later, not at once, because a stop can be reached from within the timer's own
    // timeout when the fetch ends without suspending.
    m_pollTimer->deleteLater();
    // With the pointer null, a second stop does nothing and emits nothing, so the route's closed
    // signal may follow an earlier stop.
    m_pollTimer = nullptr;
    emit pollingChanged();
}

QCoro::Task<void> TicketDetailPageState::pollFlow() {
    QPointer<TicketDetailPageState> self(this);
    std::optional<TicketThread> data;
    try {
        data = co_await fetch();
    } catch (...) {
        co_return;  // nothing shows; the next tick tries again
    }
    if (!shown(self) || !data) co_return;
    // The message count decides. With 5 shown and 5 fetched the model stays as it is and the view
    // is not scrolled; a sixth replaces the whole thread and scrolls to its end.
    if (data->messages.size() != m_messages->messages().size()) {
        setTicket(std::move(*data));
        emit scrollToBottomRequested();
    } else if (m_ticket && m_ticket->closed != data->closed) {
        // Only the status is taken from an unchanged thread, so that a ticket closed on the
        // panel loses its reply bar and its timer.
        m_ticket->closed = data->closed;
        emit ticketChanged();
    }
    // Covers both branches above, since either can bring in the closed status.
    if (closed()) stopPolling();
}

QCoro::Task<void> TicketDetailPageState::sendFlow() {
    QPointer<TicketDetailPageState> self(this);
    const QString text = m_replyText.trimmed();
    // Text of nothing but spaces is not sent, and m_sending refuses a second send while one is
    // under way.
    if (text.isEmpty() || m_sending) co_return;
    m_sending = true;
    emit sendingChanged();
    std::exception_ptr failure;
    try {
        const int id = m_ticketId;
        co_await panel::support::reply(id, text);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!shown(self)) co_return;
    if (failure) {
        // The typed text stays for another try.
        AppToast::error(this, request::extractErrorMessage(failure, i18n::tr(QStringLiteral("ticket.send_failed"))));
    } else {
        setReplyText(QString());
        // m_sending stays set through the reload, so the next reply has to wait until the thread
        // has been fetched again.
        co_await loadFlow();
        if (!shown(self)) co_return;
    }
    m_sending = false;
    emit sendingChanged();
}

QCoro::Task<void> TicketDetailPageState::closeFlow() {
    QPointer<TicketDetailPageState> self(this);
    if (m_closing) co_return;
    m_closing = true;
    emit closingChanged();
    std::exception_ptr failure;
    try {
        const int id = m_ticketId;
        co_await panel::support::closeTicket(id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!shown(self)) co_return;
    if (failure) {
        AppToast::error(this, request::extractErrorMessage(failure, i18n::tr(QStringLiteral("ticket.close_failed"))));
        m_closing = false;
        emit closingChanged();
        co_return;
    }
    // After success m_closing stays true: the page is leaving, and a second close is refused while
    // the route is popped.
    stopPolling();
    AppToast::success(this, i18n::tr(QStringLiteral("ticket.status_closed")));
    Navigator::instance().popRoute(m_route);
}
