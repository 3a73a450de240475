#include "screens/dash/settings/invite/invite_page.h"

#include "models/display_format.h"
#include "models/json_readers.h"
#include "panel/invite.h"
#include "platform/app_logger.h"
#include "services/i18n.h"
#include "services/request.h"
#include "services/toast.h"
#include "shell/sheet_presenter.h"

#include <QClipboard>
#include <QGuiApplication>

#include <functional>

using json = nlohmann::ordered_json;

namespace invite_page {

qint64 statInt(const json& stat, int index) {
    if (!stat.is_array() || index < 0 || size_t(index) >= stat.size()) return 0;
    return json_readers::amount(&stat[size_t(index)]).value_or(0);
}

QStringList codeEntries(const json& codes) {
    QStringList out;
    if (!codes.is_array()) return out;
    for (const json& entry : codes) {
        const QString code = entry.is_object() ? json_readers::text(json_readers::member(entry, "code"))
                                               : json_readers::text(entry.is_null() ? nullptr : &entry);
        if (code.isEmpty() || code == QLatin1String("null")) continue;
        out << code;
    }
    return out;
}

std::optional<qint64> transferFen(const QString& input, qint64 balanceFen) {
    bool ok = false;
    const qint64 yuan = input.trimmed().toLongLong(&ok);
    if (!ok || yuan < 1) return std::nullopt;
    // yuan * 100 <= balance, without the multiplication that overflows for huge inputs.
    if (balanceFen < 100 || yuan > balanceFen / 100) return std::nullopt;
    return yuan * 100;
}

bool withdrawClosed(const json& commConfig) {
    const json* v = json_readers::member(commConfig, "withdraw_close");
    return v && v->is_number() && v->get<double>() == 1.0;
}

std::optional<QStringList> withdrawMethods(const json& commConfig) {
    const json* v = json_readers::member(commConfig, "withdraw_methods");
    if (!v || !v->is_array()) return std::nullopt;
    QStringList out;
    for (const json& m : *v) out << json_readers::text(m.is_null() ? nullptr : &m);
    return out;
}

}  // namespace invite_page

namespace {

QString money(qint64 fen) { return display_format::yuanTwoDecimals(fen); }

QString textOf(const char* key) { return i18n::tr(QString::fromLatin1(key)); }

}  // namespace

// ---- commission records ----

int CommissionRecordList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_records.size());
}

QVariant CommissionRecordList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const json& r = m_records[static_cast<size_t>(index.row())];
    const auto whole = [&r](const char* key) { return json_readers::amount(json_readers::member(r, key)).value_or(0); };
    switch (role) {
    case TimeRole: return display_format::panelTime(whole("created_at"));
    case Qt::DisplayRole:
    case AmountRole: return QStringLiteral("+") + money(whole("get_amount"));
    default: return {};
    }
}

QHash<int, QByteArray> CommissionRecordList::roleNames() const {
    return {{TimeRole, "timeText"}, {AmountRole, "amountText"}};
}

void CommissionRecordList::setRecords(std::vector<json> records) {
    beginResetModel();
    m_records = std::move(records);
    endResetModel();
}

// ---- the page ----

InvitePageState::InvitePageState(QObject* parent)
    : PageLoadState([this] { load(); }, parent), m_records(new CommissionRecordList(this)) {
    load();
}

InvitePageState::Body InvitePageState::body() const {
    if (loading()) return LoadingBody;
    return hasError() ? ErrorBody : ContentBody;
}

QString InvitePageState::invitedText() const {
    if (!m_stat.is_array() || m_stat.empty()) return QStringLiteral("0");
    return json_readers::text(m_stat[0].is_null() ? nullptr : &m_stat[0]);
}

QString InvitePageState::totalCommissionText() const { return money(invite_page::statInt(m_stat, 1)); }
QString InvitePageState::confirmingText() const { return money(invite_page::statInt(m_stat, 2)); }
QString InvitePageState::balanceText() const { return money(balanceFen()); }

QString InvitePageState::rateText() const {
    if (!m_stat.is_array() || m_stat.size() < 4) return QStringLiteral("0%");
    return json_readers::text(m_stat[3].is_null() ? nullptr : &m_stat[3]) + QStringLiteral("%");
}

QCoro::Task<void> InvitePageState::loadFlow() {
    QPointer<InvitePageState> self(this);
    beginLoad();
    emit changed();

    // The three requests go out at once; the load waits for all and fails when any does.
    auto inviteTask = panel::invite::overview();
    auto detailsTask = panel::invite::records();
    auto configTask = panel::invite::commissionConfig();
    std::optional<json> invite;
    std::optional<json> details;
    std::optional<json> config;
    std::exception_ptr failure;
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
    if (!shown(self)) co_return;
    if (failure) {
        failLoad(request::extractErrorMessage(failure, textOf("common.load_failed")));
        emit changed();
        refresher()->finished(false);
        co_return;
    }
    const auto listOf = [&invite](const char* key) {
        const json* v = invite ? json_readers::member(*invite, key) : nullptr;
        return v && v->is_array() ? *v : json::array();
    };
    m_stat = listOf("stat");
    m_codes = listOf("codes");
    std::vector<json> records;
    if (details && details->is_array()) {
        for (const json& r : *details) {
            if (r.is_object()) records.push_back(r);
        }
    }
    m_records->setRecords(std::move(records));
    m_commConfig = config && config->is_object() ? *config : json::object();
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
        co_await loadFlow();
        if (shown(self)) AppToast::success(this, textOf("invite.code_generated"));
    } catch (const std::exception& e) {
        if (shown(self)) AppToast::error(this, request::extractErrorMessage(e, textOf("invite.generate_failed")));
    }
    if (!shown(self)) co_return;
    m_generating = false;
    emit changed();
}

void InvitePageState::showTransferSheet() {
    SheetPresenter::instance().present(Sheet::Transfer, new TransferSheetState(this, balanceFen()));
}

void InvitePageState::showWithdrawSheet() {
    const std::optional<QStringList> methods = invite_page::withdrawMethods(m_commConfig);
    if (invite_page::withdrawClosed(m_commConfig) || !methods || methods->isEmpty()) {
        AppToast::info(this, textOf("invite.withdraw"));
        return;
    }
    SheetPresenter::instance().present(Sheet::Withdraw, new WithdrawSheetState(this, *methods, balanceFen()));
}

// ---- the sheets ----

namespace {

// The presenter makes the sheet its state's parent; a closed sheet is no longer shown.
Sheet* sheetOf(const QObject* state) { return state ? qobject_cast<Sheet*>(state->parent()) : nullptr; }

bool sheetShown(const QPointer<QObject>& state) {
    Sheet* sheet = sheetOf(state);
    return state && sheet && sheet->isOpen();
}

// What the transfer and the withdraw sheet do with their panel call: once it succeeds, the
// sheet (if still shown) closes and the page (if still shown) thanks and reads its figures
// again; a failure is told on the sheet, which `failed` opens for another try.
QCoro::Task<void> submitFromSheet(QObject* state, QPointer<InvitePageState> page, QCoro::Task<void> call,
                                  const char* successKey, const char* failureKey, std::function<void()> failed) {
    QPointer<QObject> self(state);
    try {
        co_await std::move(call);
        if (!sheetShown(self)) co_return;
        sheetOf(state)->close(true);
        if (InvitePageState::shown(page)) {
            AppToast::success(page, textOf(successKey));
            page->load();
        }
    } catch (const std::exception& e) {
        if (!sheetShown(self)) co_return;
        AppToast::error(state, request::extractErrorMessage(e, textOf(failureKey)));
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
    const std::optional<qint64> fen = invite_page::transferFen(m_amountText, m_balanceFen);
    if (!fen) {
        AppToast::error(this, textOf("invite.transfer_amount"));
        co_return;
    }
    m_submitting = true;
    emit changed();
    const qint64 amount = *fen;
    QCoro::Task<void> call = panel::invite::transfer(amount);
    const QPointer<InvitePageState> page = m_page;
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
    if (index < 0 || index >= m_methods.size()) return;
    m_selected = m_methods[index];
    emit changed();
}

QCoro::Task<void> WithdrawSheetState::submitFlow() {
    if (m_submitting) co_return;
    const QString account = m_account.trimmed();
    if (!m_selected || m_selected->isEmpty() || account.isEmpty()) {
        AppToast::error(this, textOf("invite.withdraw_amount"));
        co_return;
    }
    m_submitting = true;
    emit changed();
    const QString method = *m_selected;
    QCoro::Task<void> call = panel::invite::withdraw(account, method);
    const QPointer<InvitePageState> page = m_page;
    const std::function<void()> failed = [this] {
        m_submitting = false;
        emit changed();
    };
    co_await submitFromSheet(this, page, std::move(call), "invite.withdraw_success", "common.submit_failed", failed);
}
