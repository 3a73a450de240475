/*
 * Takes an amount in whole yuan, creates a deposit order for it and hands that order to the
 * payment step. Submitting runs in a fixed order: check the limits, cancel pending orders, save
 * the deposit, prepare the payment, then move to step 1. The flow suspends at each panel call, so
 * it checks afterwards that the state, and later the sheet, is still there. A success callback is
 * taken from the sheet's arguments once the payment step closes.
 */
#include "screens/dash/settings/orders/deposit_sheet.h"

#include "components/order_flow.h"
#include "components/plan_card.h"
#include "panel/orders.h"
#include "platform/app_logger.h"
#include "services/detached_task.h"
#include "services/i18n.h"
#include "services/request.h"
#include "services/toast.h"
#include "shell/route_args.h"
#include "shell/sheet_presenter.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace {
const app_logger::LogArea kLog("DepositSheet");
}  // namespace

using json = nlohmann::ordered_json;

namespace deposit_sheet {

QString cleanAmountInput(const QString& input) {
    QString digits;
    for (const QChar c : input) {
        // Compared against ASCII digits, so digits of other scripts are dropped too: "1a2b345"
        // gives "1234".
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits.append(c);
        if (digits.size() == kMaxDigits) break;
    }
    return digits;
}

// "007" reads as 7. Empty text gives 0, which lies below kMinYuan and so cannot be submitted.
qint64 amountOf(const QString& fieldText) {
    bool ok = false;
    const qint64 yuan = fieldText.trimmed().toLongLong(&ok);
    return ok ? yuan : 0;
}

std::vector<CostRow> costRows(const OrderRecord& detail, qint64 orderTotal) {
    std::vector<CostRow> rows;
    rows.push_back({QStringLiteral("deposit.amount_label"), plan_card::formatPriceCny(orderTotal), false, false});
    // Without a bonus the amount is the only row; with one, the bonus and the received total
    // follow it.
    const qint64 bonus = detail.bounus.value_or(0);
    if (bonus > 0) {
        rows.push_back({QStringLiteral("deposit.bonus_amount"), QStringLiteral("+ ") + plan_card::formatPriceCny(bonus),
                        true, false});
        rows.push_back({QStringLiteral("deposit.actual_received"),
                        plan_card::formatPriceCny(detail.getAmount.value_or(0)), false, true});
    }
    return rows;
}

}  // namespace deposit_sheet

DepositSheetState::DepositSheetState(QObject* parent)
    : QObject(parent), m_payment(new OrderPaymentStep(deposit_sheet::costRows, this)) {
    QPointer<DepositSheetState> self(this);
    m_payment->setAfterClose([self] {
        // The sheet is looked up when the callback runs, since none is set yet during
        // construction. A sheet opened without OnSuccessArgs simply gets no call.
        auto* args = self && self->m_sheet ? qobject_cast<OnSuccessArgs*>(self->m_sheet->state()) : nullptr;
        if (args) args->succeeded();
    });
}

void DepositSheetState::setSheet(Sheet* sheet) {
    if (m_sheet == sheet) return;
    m_sheet = sheet;
    m_payment->attach(sheet);
    emit sheetChanged();
}

bool DepositSheetState::shown() const { return m_sheet && m_sheet->isOpen(); }

void DepositSheetState::setAmountText(const QString& text) {
    const QString cleaned = deposit_sheet::cleanAmountInput(text);
    if (cleaned == m_amountText) {
        // The field holds more than was kept ("12345", "1234a"): the kept text did not change,
        // so the shared signal would announce nothing; the property's own signal sends the
        // field back to what the order uses.
        if (cleaned != text) emit amountTextChanged();
        return;
    }
    m_amountText = cleaned;
    emit changed();
}

// Yuan to fen: 50 becomes 5000 before formatting.
QString DepositSheetState::amountRowText() const { return plan_card::formatPriceCny(amount() * 100); }

bool DepositSheetState::canSubmit() const {
    return !m_submitting && amount() >= deposit_sheet::kMinYuan && amount() <= deposit_sheet::kMaxYuan;
}

// Goes through the same path as typing, so a preset also replaces the field's text.
void DepositSheetState::choosePreset(int yuan) { setAmountText(QString::number(yuan)); }

void DepositSheetState::submitOrder() {
    detached_task::start(submitOrderFlow(), kLog.tagged(QStringLiteral("order flow")));
}

QCoro::Task<void> DepositSheetState::submitOrderFlow() {
    // Stops a second tap from creating another order while one is under way or already in payment.
    if (m_submitting || m_step != 0) co_return;
    // The amount is read once: later edits of the field do not change this order.
    const qint64 yuan = amount();
    if (yuan < deposit_sheet::kMinYuan) {
        AppToast::error(this, i18n::tr(QStringLiteral("deposit.amount_min")));
        co_return;
    }
    if (yuan > deposit_sheet::kMaxYuan) {
        AppToast::error(this, i18n::tr(QStringLiteral("deposit.amount_max")));
        co_return;
    }
    QPointer<DepositSheetState> self(this);
    m_submitting = true;
    emit changed();

    co_await panel::orders::cancelPending();
    // The state may have been destroyed during the wait; touching a member before this check would
    // use freed memory.
    if (!self) co_return;

    try {
        const std::optional<QString> tradeNo = co_await panel::orders::saveDeposit(yuan);
        if (!self) co_return;
        const QPointer<QObject> guard(this);
        std::optional<order_flow::PaymentStep> step = co_await order_flow::preparePayment(guard, tradeNo);
        if (!step || !shown()) co_return;
        // The payment step receives its order before m_step changes, so a view reacting to step 1
        // finds it filled.
        m_payment->enter(*tradeNo, step->detail, std::move(step->methods));
        m_submitting = false;
        m_step = 1;
        emit changed();
    } catch (const std::exception& e) {
        // A failure after the sheet has closed ends silently, with neither toast nor log entry.
        if (!self || !self->shown()) co_return;
        m_submitting = false;
        emit changed();
        AppToast::error(this, request::extractErrorMessage(e, i18n::tr(QStringLiteral("purchase.order_failed"))));
        app_logger::appLogger().error(QStringLiteral("deposit creation failed: ") +
                                      app_logger::redact(QString::fromUtf8(e.what())));
    }
}
