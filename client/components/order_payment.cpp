#include "components/order_payment.h"

#include "components/plan_card.h"
#include "panel/orders.h"
#include "platform/app_logger.h"
#include "platform/url_opener.h"
#include "services/detached_task.h"
#include "services/i18n.h"
#include "services/order_events.h"
#include "services/request.h"
#include "services/toast.h"
#include "shell/navigator.h"
#include "shell/sheet_presenter.h"

namespace {
const app_logger::LogArea kLog("OrderPayment");
}  // namespace

// ---- models ----

int CostRowList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant CostRowList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const CostRow& r = m_rows[size_t(index.row())];
    switch (role) {
    case LabelKeyRole: return r.labelKey;
    case ValueRole: return r.value;
    case HighlightRole: return r.highlight;
    case BoldRole: return r.bold;
    default: return {};
    }
}

QHash<int, QByteArray> CostRowList::roleNames() const {
    return {{LabelKeyRole, "labelKey"}, {ValueRole, "value"}, {HighlightRole, "highlight"}, {BoldRole, "bold"}};
}

void CostRowList::reset(std::vector<CostRow> rows) {
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int PaymentMethodList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_methods.size());
}

QVariant PaymentMethodList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const PaymentData& m = m_methods[size_t(index.row())];
    switch (role) {
    case MethodIdRole: return m.id;
    case NameRole: return m.name;
    case FeeTextRole: {
        // The method's own fee for this order; nothing is shown for a fee of 0.
        const qint64 fee = m.totalFee(m_orderTotal);
        return fee > 0 ? plan_card::formatPriceCny(fee) : QString();
    }
    case SelectedRole: return m_selected.has_value() && m.id == *m_selected;
    default: return {};
    }
}

QHash<int, QByteArray> PaymentMethodList::roleNames() const {
    return {{MethodIdRole, "methodId"}, {NameRole, "name"}, {FeeTextRole, "feeText"}, {SelectedRole, "selected"}};
}

void PaymentMethodList::reset(std::vector<PaymentData> methods, qint64 orderTotal, std::optional<qint64> selectedId) {
    beginResetModel();
    m_methods = std::move(methods);
    m_orderTotal = orderTotal;
    m_selected = selectedId;
    endResetModel();
}

void PaymentMethodList::select(std::optional<qint64> selectedId) {
    m_selected = selectedId;
    if (!m_methods.empty()) emit dataChanged(index(0), index(rowCount() - 1), {SelectedRole});
}

// ---- the step ----

OrderPaymentStep::OrderPaymentStep(CostRows costRows, QObject* parent)
    : QObject(parent),
      m_costRowsOf(std::move(costRows)),
      m_costRows(new CostRowList(this)),
      m_methods(new PaymentMethodList(this)),
      m_watch(new OrderWatch(this)) {
    connect(m_watch, &OrderWatch::moved, this, &OrderPaymentStep::onOrderMoved);
}

void OrderPaymentStep::attach(Sheet* sheet) {
    if (m_sheet) disconnect(m_sheet, nullptr, this, nullptr);
    m_sheet = sheet;
    // Leaving the step, by any way the sheet closes, ends the watch.
    if (sheet)
        connect(sheet, &Sheet::openChanged, this, [this] {
            if (!shown()) m_watch->stop();
        });
}

bool OrderPaymentStep::shown() const { return m_sheet && m_sheet->isOpen(); }

void OrderPaymentStep::enter(QString tradeNo, OrderRecord detail, std::vector<PaymentData> methods) {
    m_tradeNo = std::move(tradeNo);
    m_detail = std::move(detail);
    m_selectedId = methods.empty() ? std::nullopt : std::optional<qint64>(methods.front().id);
    m_costRows->reset(m_costRowsOf ? m_costRowsOf(*m_detail, orderTotal()) : std::vector<CostRow>{});
    m_methods->reset(std::move(methods), orderTotal(), m_selectedId);
    emit changed();
}

const PaymentData* OrderPaymentStep::selectedPayment() const {
    if (!m_selectedId) return nullptr;
    for (const PaymentData& m : m_methods->methods()) {
        if (m.id == *m_selectedId) return &m;
    }
    return nullptr;
}

qint64 OrderPaymentStep::feeAmount() const {
    const PaymentData* method = selectedPayment();
    return method ? method->totalFee(orderTotal()) : 0;
}

QString OrderPaymentStep::feeText() const { return plan_card::formatPriceCny(feeAmount()); }

QString OrderPaymentStep::payAmountText() const { return plan_card::formatPriceCny(payAmount()); }

void OrderPaymentStep::selectMethod(qint64 id) {
    // Also while a checkout runs: the request already carries the method it started with.
    m_selectedId = id;
    m_methods->select(m_selectedId);
    emit changed();
}

void OrderPaymentStep::pay() { detached_task::start(payFlow(), kLog.tagged(QStringLiteral("checkout flow"))); }

QCoro::Task<void> OrderPaymentStep::payFlow() {
    if (!m_selectedId || !m_tradeNo || m_paying) co_return;
    QPointer<OrderPaymentStep> self(this);
    m_paying = true;
    emit changed();
    const QString tradeNo = *m_tradeNo;
    const qint64 method = *m_selectedId;
    panel::orders::Checkout answer;
    try {
        answer = co_await panel::orders::checkout(tradeNo, method);
        if (!self || !self->shown()) co_return;
    } catch (const std::exception& e) {
        if (!self || !self->shown()) co_return;
        self->m_paying = false;
        emit self->changed();
        AppToast::error(self, request::extractErrorMessage(e, i18n::tr(QStringLiteral("purchase.pay_failed"))));
        co_return;
    }
    if (answer.outcome == panel::orders::CheckoutOutcome::openPage && url_opener::openExternal(answer.url)) {
        // Paid there, the order is seen here: the step stays, and the page can be opened again.
        m_watch->start(tradeNo);
        m_paying = false;
        emit changed();
        co_return;
    }
    // `paying` stays set: the sheet is closed from here on.
    closeSheet();
    // The toasts belong to the window, not to the closing sheet.
    QObject* context = self.data();
    switch (answer.outcome) {
    case panel::orders::CheckoutOutcome::openPage:
        // The order stays pending when no browser takes the page; it can be paid from the
        // orders list, so the user is told where.
        kLog.warning(QStringLiteral("the payment page could not be opened"));
        AppToast::error(context, i18n::tr(QStringLiteral("purchase.open_page_failed")));
        break;
    case panel::orders::CheckoutOutcome::paid:
        OrderEvents::instance().reportPaid(tradeNo);
        AppToast::success(context, i18n::tr(QStringLiteral("purchase.pay_success")));
        break;
    case panel::orders::CheckoutOutcome::unconfirmed:
        kLog.warning(QStringLiteral("checkout answer is neither a payment page nor paid"));
        AppToast::warning(context, i18n::tr(QStringLiteral("purchase.pay_unconfirmed")));
        break;
    }
}

void OrderPaymentStep::closeSheet() {
    m_watch->stop();
    if (Sheet* sheet = m_sheet) sheet->close(true);
    if (m_afterClose) m_afterClose();
}

void OrderPaymentStep::onOrderMoved(const QString& tradeNo, qint64 status) {
    // An answer for a watch that has ended (the step was left) or for another order says
    // nothing here; OrderWatch has told the payment to the rest of the client already.
    if (!m_watch->active() || !shown() || tradeNo != m_tradeNo) return;
    m_watch->stop();
    // Cancelled elsewhere (or timed out by the panel): nothing is left to watch, and paying
    // again tells the panel's reason.
    if (!OrderRecord::paidStatus(status)) return;
    closeSheet();
    AppToast::success(this, i18n::tr(QStringLiteral("purchase.pay_success")));
}
