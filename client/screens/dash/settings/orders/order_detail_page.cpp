/*
 * Shows one order and drives its loading, payment and cancellation as coroutines. The first route
 * supplies the trade number and starts loadFlow, which stores the order and the payment methods;
 * rebuild then derives the row and method models from them and emits changed. A pending order is
 * watched afterwards, and a status move reported by the watch runs loadFlow again. The page can
 * disappear while a request runs, so the flows hold a QPointer to it and test that before they
 * touch members again.
 */
#include "screens/dash/settings/orders/order_detail_page.h"

#include "components/order_payment.h"
#include "components/plan_card.h"
#include "models/display_format.h"
#include "models/order.h"
#include "panel/commerce.h"
#include "panel/orders.h"
#include "platform/app_logger.h"
#include "platform/url_opener.h"
#include "services/i18n.h"
#include "services/order_events.h"
#include "services/request.h"
#include "services/toast.h"
#include "shell/route_args.h"
#include "shell/theme.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {
const app_logger::LogArea kLog("OrderDetail");
}  // namespace

namespace order_detail {

namespace {

QString money(qint64 fen) { return display_format::yuanTwoDecimals(fen); }

}  // namespace

// Codes 1, 3 and 4 share the paid label and differ only in colour and icon. An unknown code reads
// as pending, but in grey with the help icon. status() gives 0 while no order is loaded, so the
// banner then takes the pending entry.
StatusInfo statusInfo(qint64 status) {
    const Theme& theme = Theme::instance();
    switch (status) {
    case 0: return {QStringLiteral("orders.status_pending"), theme.orange(), QStringLiteral("schedule")};
    case 1: return {QStringLiteral("orders.status_paid"), QColor(0x21, 0x96, 0xF3), QStringLiteral("payment")};
    case 2: return {QStringLiteral("orders.status_cancelled"), theme.grey(), QStringLiteral("cancel_circle")};
    case 3: return {QStringLiteral("orders.status_paid"), theme.green(), QStringLiteral("check_circle")};
    case 4: return {QStringLiteral("orders.status_paid"), QColor(0x9C, 0x27, 0xB0), QStringLiteral("toll")};
    default: return {QStringLiteral("orders.status_pending"), theme.grey(), QStringLiteral("help")};
    }
}

std::vector<InfoRow> planRows(const OrderRecord& order) {
    const bool deposit = order.isDeposit();
    const std::optional<OrderRecord::Plan>& plan = order.plan;
    const QString depositTitle = i18n::tr(QStringLiteral("deposit.title"));
    std::vector<InfoRow> rows;
    // A deposit wins over a plan, so its title fills both rows even if a plan is attached. An
    // order with neither keeps the row with an empty value.
    rows.push_back({QStringLiteral("purchase.plan_info"), deposit ? depositTitle : plan ? plan->name : QString()});
    rows.push_back(
        {QStringLiteral("purchase.billing_period"), deposit ? depositTitle : plan_card::periodLabel(order.period)});
    // A missing plan counts as zero traffic, which drops the row. The number is shown unconverted:
    // 100 becomes "100 GB".
    const qint64 traffic = plan ? plan->transferEnable : 0;
    if (!deposit && traffic > 0)
        rows.push_back({QStringLiteral("traffic.remaining"), QString::number(traffic) + QStringLiteral(" GB")});
    return rows;
}

// Amounts stay whole fen, 100 to the yuan, until money() formats them. Deposits get bonus and
// received rows in place of price and discount; the deductions, fee and total below apply to both
// kinds.
std::vector<InfoRow> costRows(const OrderRecord& order, qint64 fee) {
    std::vector<InfoRow> rows;
    rows.push_back({QStringLiteral("orders.order_no"), order.tradeNo, true});
    rows.push_back({QStringLiteral("orders.created_at"), display_format::panelTime(order.createdAt)});
    if (order.isDeposit()) {
        rows.push_back({QStringLiteral("deposit.bonus_amount"), money(order.bounus.value_or(0))});
        rows.push_back({QStringLiteral("deposit.actual_received"), money(order.getAmount.value_or(0))});
    } else {
        if (order.plan && order.plan->periodPrice)
            rows.push_back({QStringLiteral("purchase.plan_amount"), money(*order.plan->periodPrice)});
        // An absent discount is treated as 0 and gets no row. The stored value is positive, and
        // the minus sign is added only to the text.
        const qint64 discount = order.discountAmount.value_or(0);
        if (discount > 0) rows.push_back({QStringLiteral("purchase.discount"), QStringLiteral("-") + money(discount)});
    }
    // What the balance, the old plan's surplus and a refund took off the price: signed like
    // the discount above, as the buy sheet's cost rows show them.
    const std::pair<const std::optional<qint64>*, const char*> deductions[] = {
        {&order.balanceAmount, "purchase.balance_deduct"},
        {&order.surplusAmount, "purchase.plan_balance_deduct"},
        {&order.refundAmount, "purchase.refund_amount"},
    };
    // The table holds pointers to the order's optionals, so nothing is copied and the rows follow
    // the table's order.
    for (const auto& [amount, label] : deductions) {
        // An unset amount becomes 0 and fails this test, so the double dereference below, first
        // the pointer and then the optional, always finds a value.
        if (amount->value_or(0) > 0)
            rows.push_back({QString::fromLatin1(label), QStringLiteral("-") + money(**amount)});
    }
    if (fee > 0) rows.push_back({QStringLiteral("purchase.fee"), money(fee)});
    // The fee is not added in here: a total of 1000 with a fee of 30 gives two separate rows, and
    // only payTotalText shows the sum.
    rows.push_back({QStringLiteral("purchase.order_amount"), money(order.totalAmount.value_or(0))});
    return rows;
}

}  // namespace order_detail

// ---- rows ----

int InfoRowList::rowCount(const QModelIndex& parent) const {
    // The list is flat, so a valid parent, which would be a row, has no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant InfoRowList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const order_detail::InfoRow& r = m_rows[static_cast<size_t>(index.row())];
    switch (role) {
    case LabelKeyRole: return r.labelKey;
    // A view that asks for the default display text gets the value, not the label key.
    case Qt::DisplayRole:
    case ValueRole: return r.value;
    case CopiableRole: return r.copiable;
    default: return {};
    }
}

QHash<int, QByteArray> InfoRowList::roleNames() const {
    return {{LabelKeyRole, "labelKey"}, {ValueRole, "value"}, {CopiableRole, "copiable"}};
}

void InfoRowList::reset(std::vector<order_detail::InfoRow> rows) {
    // Reloads and method changes often yield the same rows. Returning here spares the views a
    // reset, which would make them discard and rebuild their items.
    if (rows == m_rows) return;
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// ---- the page ----

OrderDetailPageState::OrderDetailPageState(QObject* parent)
    : PageLoadState([this] { load(); }, parent),
      m_watch(new OrderWatch(this)),
      m_planRows(new InfoRowList(this)),
      m_costRows(new InfoRowList(this)),
      m_methods(new PaymentMethodList(this)) {
    // The route is not known during construction, so the first load waits for this signal.
    connect(this, &PageLoadState::routeChanged, this, &OrderDetailPageState::takeRoute);
    connect(m_watch, &OrderWatch::activeChanged, this, &OrderDetailPageState::changed);
    // A moved status is read again, unless the page has gone: the reload decides anew
    // whether to go on watching.
    connect(m_watch, &OrderWatch::moved, this, [this] {
        if (!stillOpen(this)) return;
        // The watch stops before the reload, and startPolling at the end of a successful loadFlow
        // starts it again only if the order is still pending.
        stopPolling();
        loadFlow();
    });
}

void OrderDetailPageState::takeRoute() {
    Route* current = route();
    // Only the first route counts. A null route leaves m_routed unset, so a later signal can still
    // start the load.
    if (m_routed || !current) return;
    m_routed = true;
    if (auto* args = qobject_cast<OrderDetailArgs*>(current->args())) m_tradeNo = args->tradeNo();
    // The timer goes with the page, whenever its view is taken down.
    connect(current, &Route::closed, this, &OrderDetailPageState::stopPolling);
    loadFlow();
}

// Static, and given a QPointer, so that a resumed coroutine can call it after the page was
// destroyed. The pointer has to be tested first, because the route calls need a living object.
bool OrderDetailPageState::stillOpen(const QPointer<OrderDetailPageState>& self) {
    return self && self->route() && self->route()->isActive();
}

OrderDetailPageState::Body OrderDetailPageState::body() const {
    // The order of the tests matters: a reload or a failure hides an order that m_order still
    // holds from an earlier load.
    if (loading()) return LoadingBody;
    if (hasError()) return ErrorBody;
    return m_order ? OrderBody : EmptyBody;
}

qint64 OrderDetailPageState::totalAmount() const { return m_order ? m_order->totalAmount.value_or(0) : 0; }

qint64 OrderDetailPageState::fee() const {
    if (!m_order) return 0;
    // A settled order's fee is the one the panel charged, whatever method is chosen here.
    if (!pending()) return std::max<qint64>(0, m_order->handlingAmount.value_or(0));
    // Without a chosen method, or with nothing left to pay, there is no fee to work out.
    if (!m_selectedId || totalAmount() <= 0) return 0;
    for (const PaymentData& m : m_methodData) {
        if (m.id == *m_selectedId) return m.totalFee(totalAmount());
    }
    return 0;
}

// A pending order with a total of 0 also has a fee of 0, so the methods stay hidden even when the
// panel offers some.
bool OrderDetailPageState::showMethods() const { return !m_methodData.empty() && totalAmount() + fee() > 0; }

// A total of 1000 fen and a fee of 30 make 1030 fen, which is 10.30 yuan.
QString OrderDetailPageState::payTotalText() const { return display_format::yuanTwoDecimals(totalAmount() + fee()); }

bool OrderDetailPageState::polling() const { return m_watch->active(); }

// Has to run after a change to the order, the methods or the choice, since the fee row depends on
// all three. The signal comes last so that listeners find the models already updated.
void OrderDetailPageState::rebuild() {
    if (m_order) {
        m_planRows->reset(order_detail::planRows(*m_order));
        m_costRows->reset(order_detail::costRows(*m_order, fee()));
    }
    m_methods->reset(m_methodData, totalAmount(), m_selectedId);
    emit changed();
}

void OrderDetailPageState::selectMethod(qint64 id) {
    // An id that is not among the loaded methods is ignored, so a stale tap cannot replace the
    // current choice.
    for (const PaymentData& m : m_methodData) {
        if (m.id != id) continue;
        m_selectedId = id;
        rebuild();
        return;
    }
}

QCoro::Task<void> OrderDetailPageState::loadFlow() {
    QPointer<OrderDetailPageState> self(this);
    beginLoad();
    emit changed();

    const QString tradeNo = m_tradeNo;
    // Both requests go out at once; the load waits for both and fails when either does.
    auto detailTask = panel::orders::detail(tradeNo);
    auto methodsTask = panel::commerce::paymentMethods();
    std::optional<OrderRecord> detail;
    std::vector<PaymentData> methods;
    std::exception_ptr failure;
    try {
        // A failure is kept rather than thrown on, so the second request is still awaited.
        detail = co_await std::move(detailTask);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        methods = co_await std::move(methodsTask);
    } catch (...) {
        // If both requests fail, the message comes from the order request.
        if (!failure) failure = std::current_exception();
    }
    if (!stillOpen(self)) co_return;

    if (failure) {
        // m_order and m_methodData are left as they were; body() shows the error in front of them.
        failLoad(request::extractErrorMessage(failure, i18n::tr(QStringLiteral("common.load_failed"))));
        emit changed();
        refresher()->finished(false);
        co_return;
    }

    m_order = std::move(detail);
    m_methodData = std::move(methods);
    // An earlier choice stays while the panel still offers it. Otherwise the method the order
    // was last sent to checkout with (a pending order reopened after a payment page was left),
    // else the first, so pay never sends a method the panel has dropped.
    auto offered = [this](std::optional<qint64> id) {
        return id && std::any_of(m_methodData.begin(), m_methodData.end(),
                                 [&id](const PaymentData& m) { return m.id == *id; });
    };
    // Say the panel offers 3 and 5 while 7 was chosen. An order last sent with 5 selects 5; one
    // sent with 9, or with none, selects 3, the first.
    if (!offered(m_selectedId)) {
        const std::optional<qint64> used = m_order ? m_order->paymentId : std::nullopt;
        if (offered(used)) m_selectedId = used;
        else if (m_methodData.empty()) m_selectedId.reset();
        else m_selectedId = m_methodData.front().id;
    }
    // Loading has to end before rebuild emits changed, or body() would still answer LoadingBody.
    endLoad();
    rebuild();
    refresher()->finished(true);
    startPolling();
}

void OrderDetailPageState::startPolling() {
    // Stopping first makes each start a fresh one, also when a reload finds the watch already
    // running.
    stopPolling();
    if (!pending()) {
        emit changed();
        return;
    }
    m_watch->start(m_tradeNo);
}

void OrderDetailPageState::stopPolling() { m_watch->stop(); }

QCoro::Task<void> OrderDetailPageState::checkoutFlow() {
    // Paying and cancelling exclude each other, and a second tap during either does nothing.
    if (!m_selectedId || m_paying || m_cancelling) co_return;
    QPointer<OrderDetailPageState> self(this);
    m_paying = true;
    emit changed();
    const QString tradeNo = m_tradeNo;
    // The method is copied because the choice can change while the request runs.
    const qint64 method = *m_selectedId;
    try {
        const panel::orders::Checkout answer = co_await panel::orders::checkout(tradeNo, method);
        if (!stillOpen(self)) co_return;
        switch (answer.outcome) {
        case panel::orders::CheckoutOutcome::openPage:
            // The polling sees the payment once the user completes it there.
            if (!url_opener::openExternal(answer.url)) {
                kLog.warning(QStringLiteral("the payment page could not be opened"));
                AppToast::error(this, i18n::tr(QStringLiteral("purchase.open_page_failed")));
            }
            break;
        case panel::orders::CheckoutOutcome::paid:
            OrderEvents::instance().reportPaid(tradeNo);
            AppToast::success(this, i18n::tr(QStringLiteral("purchase.pay_success")));
            // The reload is not awaited: it goes on by itself while this flow clears m_paying.
            loadFlow();
            break;
        case panel::orders::CheckoutOutcome::unconfirmed:
            // Neither a payment page nor a confirmed payment: the order is read again to
            // show what the panel says, and nothing is reported as paid.
            AppToast::warning(this, i18n::tr(QStringLiteral("purchase.pay_unconfirmed")));
            loadFlow();
            break;
        }
    } catch (const std::exception& e) {
        if (!stillOpen(self)) co_return;
        AppToast::error(this, request::extractErrorMessage(e, i18n::tr(QStringLiteral("purchase.pay_failed"))));
    }
    if (!stillOpen(self)) co_return;
    m_paying = false;
    emit changed();
}

QCoro::Task<void> OrderDetailPageState::cancelFlow() {
    if (m_cancelling || m_paying) co_return;
    QPointer<OrderDetailPageState> self(this);
    m_cancelling = true;
    emit changed();
    const QString tradeNo = m_tradeNo;
    try {
        co_await panel::orders::cancel(tradeNo);
        if (!stillOpen(self)) co_return;
        AppToast::success(this, i18n::tr(QStringLiteral("orders.status_cancelled")));
        // The watch stops before the route is popped, so a status move cannot start a reload of a
        // page that is closing.
        stopPolling();
        // The list below reads its orders again once this page has closed.
        Navigator::instance().popRoute(route());
    } catch (const std::exception& e) {
        if (!stillOpen(self)) co_return;
        AppToast::error(this, request::extractErrorMessage(e, i18n::tr(QStringLiteral("network.operation_failed"))));
    }
    // Tests only that the object exists, not stillOpen: after a successful cancel the route has
    // just been popped, yet the flag is still cleared if the page object lives on.
    if (!self) co_return;
    m_cancelling = false;
    emit changed();
}

void OrderDetailPageState::copy(const QString& text) {
    if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
    AppToast::success(this, i18n::tr(QStringLiteral("common.copy")));
}
