/*
 * Shows the user's invite figures and commission records, creates invite codes, and opens the
 * sheets for transferring and withdrawing the balance. loadFlow() gathers three panel answers and
 * publishes them together. Each sheet gets the balance as it was when opened, checks its input,
 * starts a panel call and passes it to submitFromSheet(), which on success closes the sheet and
 * has the page load again. Pages and sheets can disappear during a request, so the flows hold
 * QPointers and test them before touching either again.
 */
#include "screens/dash/settings/invite/invite_page.h"

#include "models/display_format.h"
#include "panel/invite.h"
#include "platform/app_logger.h"
#include "services/i18n.h"
#include "services/request.h"
#include "services/toast.h"
#include "shell/sheet_presenter.h"

#include <QClipboard>
#include <QGuiApplication>

#include <functional>

namespace invite_page {

// Turns typed whole yuan into fen, or gives nullopt for anything that cannot be transferred. With
// a balance of 1250 fen, "12" passes because 1250 / 100 is 12, and gives 1200; "13" exceeds the
// balance, and "12.5", "0" and an empty input fail the parse or the minimum of 1.
std::optional<qint64> transferFen(const QString& input, qint64 balanceFen) {
    bool ok = false;
    const qint64 yuan = input.trimmed().toLongLong(&ok);
    if (!ok || yuan < 1) return std::nullopt;
    // yuan * 100 <= balance, without the multiplication that overflows for huge inputs.
    if (balanceFen < 100 || yuan > balanceFen / 100) return std::nullopt;
    // Cannot overflow: yuan is at most balanceFen / 100 here.
    return yuan * 100;
}

}  // namespace invite_page

namespace {

QString money(qint64 fen) { return display_format::yuanTwoDecimals(fen); }

QString textOf(const char* key) { return i18n::tr(QString::fromLatin1(key)); }

}  // namespace

// ---- commission records ----

int CommissionRecordList::rowCount(const QModelIndex& parent) const {
    // A flat list: only the root has rows, so any valid parent has none.
    return parent.isValid() ? 0 : static_cast<int>(m_records.size());
}

QVariant CommissionRecordList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const CommissionRecord& r = m_records[static_cast<size_t>(index.row())];
    switch (role) {
    case TimeRole: return display_format::panelTime(r.createdAt);
    // Plain views that ask for the display role get the amount, the same text QML reads as
    // amountText.
    case Qt::DisplayRole:
    case AmountRole: return QStringLiteral("+") + money(r.getAmount);
    default: return {};
    }
}

QHash<int, QByteArray> CommissionRecordList::roleNames() const {
    return {{TimeRole, "timeText"}, {AmountRole, "amountText"}};
}

void CommissionRecordList::setRecords(std::vector<CommissionRecord> records) {
    beginResetModel();
    m_records = std::move(records);
    endResetModel();
}

// ---- the page ----

InvitePageState::InvitePageState(QObject* parent)
    : PageLoadState([this] { load(); }, parent), m_records(new CommissionRecordList(this)) {
    // The record list has to exist before the first load, which fills it.
    load();
}

InvitePageState::Body InvitePageState::body() const {
    // Loading comes first, so a retry after a failure shows the loading body and not the old
    // error.
    if (loading()) return LoadingBody;
    return hasError() ? ErrorBody : ContentBody;
}

QString InvitePageState::invitedText() const { return m_overview.invited; }

QString InvitePageState::totalCommissionText() const { return money(m_overview.totalCommission); }
QString InvitePageState::confirmingText() const { return money(m_overview.confirming); }
QString InvitePageState::balanceText() const { return money(balanceFen()); }
QString InvitePageState::rateText() const { return m_overview.rate + QStringLiteral("%"); }

QCoro::Task<void> InvitePageState::loadFlow() {
    QPointer<InvitePageState> self(this);
    beginLoad();
    emit changed();

    // The three requests go out at once; the load waits for all and fails when any does.
    auto inviteTask = panel::invite::overview();
    // QCoro tasks start running when they are created, not when awaited, so creating all three
    // before the first co_await is what makes them overlap.
    auto detailsTask = panel::invite::records();
    auto configTask = panel::invite::commissionConfig();
    InviteOverview invite;
    std::vector<CommissionRecord> details;
    CommissionConfig config;
    std::exception_ptr failure;
    // Each task is awaited in its own try, so one failure does not skip the other waits. `failure`
    // keeps the first error in this order, not in time: when the records and the config both fail,
    // the records' error is the one shown.
    try {
        invite = co_await std::move(inviteTask);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        details = co_await std::move(detailsTask);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    try {
        config = co_await std::move(configTask);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    // Between the waits only locals are written, so this one check is enough before the page is
    // touched again.
    if (!shown(self)) co_return;
    if (failure) {
        failLoad(request::extractErrorMessage(failure, textOf("common.load_failed")));
        emit changed();
        refresher()->finished(false);
        co_return;
    }
    // The page's data is replaced only once all three answers are there. A failed reload thus
    // leaves the earlier figures, records and config together as they were, never a mix of old and
    // new.
    m_overview = std::move(invite);
    m_records->setRecords(std::move(details));
    m_commConfig = std::move(config);
    endLoad();
    emit changed();
    refresher()->finished(true);
}

void InvitePageState::copyCode(const QString& code) {
    if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(code);
    AppToast::success(this, textOf("invite.link_copied"));
}

QCoro::Task<void> InvitePageState::generateFlow() {
    if (m_generating) co_return;
    QPointer<InvitePageState> self(this);
    m_generating = true;
    emit changed();
    try {
        co_await panel::invite::newCode();
        if (!self) co_return;
        // loadFlow() turns a failed request into the page's error state and does not throw it, so
        // the success toast appears even if this reload fails: the code has been created by then.
        co_await loadFlow();
        if (shown(self)) AppToast::success(this, textOf("invite.code_generated"));
    } catch (const std::exception& e) {
        if (shown(self)) AppToast::error(this, request::extractErrorMessage(e, textOf("invite.generate_failed")));
    }
    // Reached after success and failure alike, so the flag is cleared in one place.
    if (!shown(self)) co_return;
    m_generating = false;
    emit changed();
}

void InvitePageState::showTransferSheet() {
    SheetPresenter::instance().present(Sheet::Transfer, new TransferSheetState(this, balanceFen()));
}

void InvitePageState::showWithdrawSheet() {
    const std::optional<QStringList>& methods = m_commConfig.withdrawMethods;
    // Without at least one method there would be nothing to choose in the sheet, so it is not
    // opened.
    if (m_commConfig.withdrawClosed || !methods || methods->isEmpty()) {
        AppToast::info(this, textOf("invite.withdraw"));
        return;
    }
    // The sheet gets its own copy of the methods; a later reload of the page does not change an
    // open sheet.
    SheetPresenter::instance().present(Sheet::Withdraw, new WithdrawSheetState(this, *methods, balanceFen()));
}

// ---- the sheets ----

namespace {

// The presenter makes the sheet its state's parent; a closed sheet is no longer shown.
Sheet* sheetOf(const QObject* state) { return state ? qobject_cast<Sheet*>(state->parent()) : nullptr; }

// Takes the QPointer by reference and tests it, so a state deleted during a request counts as not
// shown.
bool sheetShown(const QPointer<QObject>& state) {
    Sheet* sheet = sheetOf(state);
    return state && sheet && sheet->isOpen();
}

// What the transfer and the withdraw sheet do with their panel call: once it succeeds, the
// sheet (if still shown) closes and the page (if still shown) thanks and reads its figures
// again; a failure is told on the sheet, which `failed` opens for another try.
QCoro::Task<void> submitFromSheet(QObject* state, QPointer<InvitePageState> page, QCoro::Task<void> call,
                                  const char* successKey, const char* failureKey, std::function<void()> failed) {
    // Guards the raw `state`, which is used below only after sheetShown(self) has confirmed that
    // the object is alive.
    QPointer<QObject> self(state);
    try {
        co_await std::move(call);
        if (!sheetShown(self)) co_return;
        // The submitting flag is not reset on this path, so the sheet accepts no second submit
        // while it closes.
        sheetOf(state)->close(true);
        // Sheet and page are checked separately, because the page can be gone while its sheet is
        // still open.
        if (InvitePageState::shown(page)) {
            AppToast::success(page, textOf(successKey));
            page->load();
        }
    } catch (const std::exception& e) {
        if (!sheetShown(self)) co_return;
        AppToast::error(state, request::extractErrorMessage(e, textOf(failureKey)));
        // `failed` captures the sheet state's raw `this`; the sheetShown() check above is what
        // makes calling it valid.
        failed();
    }
}

}  // namespace

TransferSheetState::TransferSheetState(InvitePageState* page, qint64 balanceFen)
    : m_page(page), m_balanceFen(balanceFen) {}

QString TransferSheetState::balanceText() const { return money(m_balanceFen); }

void TransferSheetState::setAmountText(const QString& text) {
    if (m_amountText == text) return;
    m_amountText = text;
    emit changed();
}

QCoro::Task<void> TransferSheetState::submitFlow() {
    if (m_submitting) co_return;
    // Checked against the balance from when the sheet was opened, which is also the one
    // balanceText() shows.
    const std::optional<qint64> fen = invite_page::transferFen(m_amountText, m_balanceFen);
    if (!fen) {
        AppToast::error(this, textOf("invite.transfer_amount"));
        co_return;
    }
    // Set before the call is created, since creating it already starts the request.
    m_submitting = true;
    emit changed();
    const qint64 amount = *fen;
    QCoro::Task<void> call = panel::invite::transfer(amount);
    const QPointer<InvitePageState> page = m_page;
    // Runs only after a failure with the sheet still open, and allows another submit.
    const std::function<void()> failed = [this] {
        m_submitting = false;
        emit changed();
    };
    co_await submitFromSheet(this, page, std::move(call), "invite.transfer_success", "invite.transfer_failed", failed);
}

WithdrawSheetState::WithdrawSheetState(InvitePageState* page, QStringList methods, qint64 balanceFen)
    : m_page(page), m_methods(std::move(methods)), m_balanceFen(balanceFen) {}

QString WithdrawSheetState::balanceText() const { return money(m_balanceFen); }

void WithdrawSheetState::setAccount(const QString& account) {
    if (m_account == account) return;
    m_account = account;
    emit changed();
}

void WithdrawSheetState::selectMethod(int index) {
    // An index outside the list is ignored and the earlier choice stays.
    if (index < 0 || index >= m_methods.size()) return;
    // The method's text is stored, not its index, because the text is what the request sends.
    m_selected = m_methods[index];
    emit changed();
}

QCoro::Task<void> WithdrawSheetState::submitFlow() {
    if (m_submitting) co_return;
    const QString account = m_account.trimmed();
    // Both a chosen method and an account that is not blank are needed. The trimmed account is
    // what gets sent, so spaces around a pasted one do no harm.
    if (!m_selected || m_selected->isEmpty() || account.isEmpty()) {
        AppToast::error(this, textOf("invite.withdraw_amount"));
        co_return;
    }
    m_submitting = true;
    emit changed();
    const QString method = *m_selected;
    // The request carries the account and the method but no amount.
    QCoro::Task<void> call = panel::invite::withdraw(account, method);
    const QPointer<InvitePageState> page = m_page;
    const std::function<void()> failed = [this] {
        m_submitting = false;
        emit changed();
    };
    co_await submitFromSheet(this, page, std::move(call), "invite.withdraw_success", "common.submit_failed", failed);
}
