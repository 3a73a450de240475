#include "screens/dash/settings/orders/order_detail_page.h"

#include "components/order_payment.h"
#include "components/plan_card.h"
#include "models/display_format.h"
#include "models/json_readers.h"
#include "models/order.h"
#include "panel/commerce.h"
#include "panel/orders.h"
#include "platform/app_logger.h"
#include "platform/clock.h"
#include "platform/url_opener.h"
#include "services/i18n.h"
#include "services/order_events.h"
#include "services/request.h"
#include "services/toast.h"
#include "shell/route_args.h"
#include "shell/theme.h"

#include <QClipboard>
#include <QGuiApplication>

using json = nlohmann::ordered_json;

namespace order_detail {

namespace {

QString money(qint64 fen) { return display_format::yuanTwoDecimals(fen); }

bool isDeposit(const json& order) { return order_fields::text(order, "period") == QLatin1String("deposit"); }

const json* planOf(const json& order) {
    const json* plan = json_readers::member(order, "plan");
    return plan && plan->is_object() ? plan : nullptr;
}

}  // namespace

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

std::vector<InfoRow> planRows(const json& order) {
    const bool deposit = isDeposit(order);
    const json* plan = planOf(order);
    const QString depositTitle = i18n::tr(QStringLiteral("deposit.title"));
    std::vector<InfoRow> rows;
    rows.push_back({QStringLiteral("purchase.plan_info"), deposit ? depositTitle
                                                          : plan  ? order_fields::text(*plan, "name")
                                                                  : QString()});
    rows.push_back({QStringLiteral("purchase.billing_period"),
                    deposit ? depositTitle : plan_card::periodLabel(order_fields::text(order, "period"))});
    const qint64 traffic = plan ? order_fields::whole(*plan, "transfer_enable") : 0;
    if (!deposit && traffic > 0)
        rows.push_back({QStringLiteral("traffic.remaining"), QString::number(traffic) + QStringLiteral(" GB")});
    return rows;
}

std::vector<InfoRow> costRows(const json& order, qint64 fee) {
    const bool deposit = isDeposit(order);
    std::vector<InfoRow> rows;
    rows.push_back({QStringLiteral("orders.order_no"), order_fields::text(order, "trade_no"), true});
    rows.push_back(
        {QStringLiteral("orders.order_detail"), display_format::panelTime(order_fields::whole(order, "created_at"))});
    if (deposit) {
        rows.push_back({QStringLiteral("deposit.bonus_amount"), money(order_fields::whole(order, "bounus"))});
        rows.push_back({QStringLiteral("deposit.actual_received"), money(order_fields::whole(order, "get_amount"))});
    } else {
        const json* plan = planOf(order);
        const std::string periodKey = order_fields::text(order, "period").toStdString();
        const json* price = plan && !periodKey.empty() ? json_readers::member(*plan, periodKey.c_str()) : nullptr;
        if (price && price->is_number())
            rows.push_back({QStringLiteral("purchase.plan_amount"), money(*json_readers::amount(price))});
        const qint64 discount = order_fields::whole(order, "discount_amount");
        if (discount > 0) rows.push_back({QStringLiteral("purchase.discount"), QStringLiteral("-") + money(discount)});
    }
    // What the balance, the old plan's surplus and a refund took off the price: signed like
    // the discount above, as the buy sheet's cost rows show them.
    const std::pair<const char*, const char*> deductions[] = {
        {"balance_amount", "purchase.balance_deduct"},
        {"surplus_amount", "purchase.plan_balance_deduct"},
        {"refund_amount", "purchase.refund_amount"},
    };
    for (const auto& [key, label] : deductions) {
        const qint64 amount = order_fields::whole(order, key);
        if (amount > 0) rows.push_back({QString::fromLatin1(label), QStringLiteral("-") + money(amount)});
    }
    if (fee > 0) rows.push_back({QStringLiteral("purchase.fee"), money(fee)});
    rows.push_back({QStringLiteral("purchase.order_amount"), money(order_fields::whole(order, "total_amount"))});
    return rows;
}

bool statusChanged(const std::optional<json>& data) {
    if (!data) return false;
    const auto status = json_readers::amount(&*data);
    return status && *status != 0;
}

bool statusPaid(const std::optional<json>& data) {
    if (!data) return false;
    const auto status = json_readers::amount(&*data);
    // Processing, completed and offset: the panel has the money in each.
    return status && (*status == 1 || *status == 3 || *status == 4);
}

}  // namespace order_detail

// ---- rows ----

int InfoRowList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant InfoRowList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const order_detail::InfoRow& r = m_rows[static_cast<size_t>(index.row())];
    switch (role) {
    case LabelKeyRole: return r.labelKey;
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
    if (rows == m_rows) return;
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// ---- the page ----

OrderDetailPageState::OrderDetailPageState(QObject* parent)
    : QObject(parent),
      m_planRows(new InfoRowList(this)),
      m_costRows(new InfoRowList(this)),
      m_methods(new PaymentMethodList(this)),
      m_refresher(new PullRefresh([this] { load(); }, this)) {}

void OrderDetailPageState::setRoute(Route* route) {
    if (m_route == route) return;
    const bool first = !m_route;
    m_route = route;
    if (auto* args = route ? qobject_cast<OrderDetailArgs*>(route->args()) : nullptr) m_tradeNo = args->tradeNo();
    // The timer goes with the page, whenever its view is taken down.
    if (route) connect(route, &Route::closed, this, &OrderDetailPageState::stopPolling);
    emit routeChanged();
    if (first && route) loadFlow();
}

bool OrderDetailPageState::shown(const QPointer<OrderDetailPageState>& self) {
    return self && self->m_route && self->m_route->isActive();
}

OrderDetailPageState::Body OrderDetailPageState::body() const {
    if (m_loading) return LoadingBody;
    if (m_error) return ErrorBody;
    return m_order ? OrderBody : EmptyBody;
}

qint64 OrderDetailPageState::status() const { return m_order ? order_fields::whole(*m_order, "status") : 0; }

qint64 OrderDetailPageState::totalAmount() const { return m_order ? order_fields::whole(*m_order, "total_amount") : 0; }

qint64 OrderDetailPageState::fee() const {
    if (!m_order) return 0;
    // A settled order's fee is the one the panel charged, whatever method is chosen here.
    if (!pending()) return std::max<qint64>(0, order_fields::whole(*m_order, "handling_amount"));
    if (!m_selectedId || totalAmount() <= 0) return 0;
    for (const PaymentData& m : m_methodData) {
        if (m.id == *m_selectedId) return m.totalFee(totalAmount());
    }
    return 0;
}

bool OrderDetailPageState::showMethods() const { return !m_methodData.empty() && totalAmount() + fee() > 0; }

QString OrderDetailPageState::payTotalText() const { return display_format::yuanTwoDecimals(totalAmount() + fee()); }

bool OrderDetailPageState::polling() const { return m_pollTimer && m_pollTimer->isActive(); }

void OrderDetailPageState::rebuild() {
    if (m_order) {
        m_planRows->reset(order_detail::planRows(*m_order));
        m_costRows->reset(order_detail::costRows(*m_order, fee()));
    }
    m_methods->reset(m_methodData, totalAmount(), m_selectedId);
    emit changed();
}

void OrderDetailPageState::selectMethod(qint64 id) {
    for (const PaymentData& m : m_methodData) {
        if (m.id != id) continue;
        m_selectedId = id;
        rebuild();
        return;
    }
}

QCoro::Task<void> OrderDetailPageState::loadFlow() {
    QPointer<OrderDetailPageState> self(this);
    m_loading = true;
    m_error.reset();
    emit changed();

    const QString tradeNo = m_tradeNo;
    // Both requests go out at once; the load waits for both and fails when either does.
    auto detailTask = panel::orders::detailData(tradeNo);
    auto methodsTask = panel::commerce::paymentMethodData();
    std::optional<json> detail;
    std::optional<json> methodsData;
    std::exception_ptr failure;
    try {
        detail = co_await std::move(detailTask);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        methodsData = co_await std::move(methodsTask);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (!shown(self)) co_return;

    std::vector<PaymentData> methods;
    if (!failure && methodsData && methodsData->is_array()) {
        try {
            for (const json& item : *methodsData) {
                if (item.is_object()) methods.push_back(PaymentData::fromJson(item));
            }
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        m_error = request::extractErrorMessage(failure, i18n::tr(QStringLiteral("common.load_failed")));
        m_loading = false;
        emit changed();
        m_refresher->finished(false);
        co_return;
    }

    if (detail && detail->is_object()) m_order = *detail;
    else m_order.reset();
    m_methodData = std::move(methods);
    // An earlier choice stays while the panel still offers it. Otherwise the method the order
    // was last sent to checkout with (a pending order reopened after a payment page was left),
    // else the first, so pay never sends a method the panel has dropped.
    auto offered = [this](std::optional<qint64> id) {
        return id && std::any_of(m_methodData.begin(), m_methodData.end(),
                                 [&id](const PaymentData& m) { return m.id == *id; });
    };
    if (!offered(m_selectedId)) {
        const std::optional<qint64> used =
            m_order ? json_readers::amount(json_readers::member(*m_order, "payment_id")) : std::nullopt;
        if (offered(used)) m_selectedId = used;
        else if (m_methodData.empty()) m_selectedId.reset();
        else m_selectedId = m_methodData.front().id;
    }
    m_loading = false;
    rebuild();
    m_refresher->finished(true);
    startPolling();
}

void OrderDetailPageState::startPolling() {
    stopPolling();
    if (!pending()) {
        emit changed();
        return;
    }
    m_pollTimer = app_clock::clock().createTimer(this);
    connect(m_pollTimer, &app_clock::Timer::timeout, this, [this] { pollFlow(); });
    m_pollTimer->start(kPollInterval);
    emit changed();
}

void OrderDetailPageState::stopPolling() {
    if (!m_pollTimer) return;
    m_pollTimer->stop();
    m_pollTimer->deleteLater();
    m_pollTimer = nullptr;
    emit changed();
}

QCoro::Task<void> OrderDetailPageState::pollFlow() {
    QPointer<OrderDetailPageState> self(this);
    const QString tradeNo = m_tradeNo;
    std::optional<json> data;
    try {
        data = co_await panel::orders::check(tradeNo);
    } catch (...) {
        // A failed check is dropped; the next tick asks again.
        co_return;
    }
    // A payment is reported even when the page has gone meanwhile: it happened all the same.
    if (order_detail::statusPaid(data)) OrderEvents::instance().reportPaid(tradeNo);
    if (!shown(self) || !order_detail::statusChanged(data)) co_return;
    stopPolling();
    loadFlow();
}

QCoro::Task<void> OrderDetailPageState::checkoutFlow() {
    if (!m_selectedId || m_paying || m_cancelling) co_return;
    QPointer<OrderDetailPageState> self(this);
    m_paying = true;
    emit changed();
    const QString tradeNo = m_tradeNo;
    const qint64 method = *m_selectedId;
    try {
        const std::optional<json> data = co_await panel::orders::checkout(tradeNo, method);
        if (!shown(self)) co_return;
        const order_payment::CheckoutAnswer answer = order_payment::readCheckout(data);
        switch (answer.outcome) {
        case order_payment::CheckoutOutcome::openPage:
            // The polling sees the payment once the user completes it there.
            url_opener::openExternal(answer.url);
            break;
        case order_payment::CheckoutOutcome::paid:
            OrderEvents::instance().reportPaid(tradeNo);
            AppToast::success(this, i18n::tr(QStringLiteral("purchase.pay_success")));
            loadFlow();
            break;
        case order_payment::CheckoutOutcome::unconfirmed:
            // Neither a payment page nor a confirmed payment: the order is read again to
            // show what the panel says, and nothing is reported as paid.
            AppToast::warning(this, i18n::tr(QStringLiteral("purchase.pay_unconfirmed")));
            loadFlow();
            break;
        }
    } catch (const std::exception& e) {
        if (!shown(self)) co_return;
        AppToast::error(this, request::extractErrorMessage(e, i18n::tr(QStringLiteral("purchase.pay_failed"))));
    }
    if (!shown(self)) co_return;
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
        if (!shown(self)) co_return;
        AppToast::success(this, i18n::tr(QStringLiteral("orders.status_cancelled")));
        stopPolling();
        // The list below reads its orders again once this page has closed.
        Navigator::instance().popRoute(m_route);
    } catch (const std::exception& e) {
        if (!shown(self)) co_return;
        AppToast::error(this, request::extractErrorMessage(e, i18n::tr(QStringLiteral("network.operation_failed"))));
    }
    if (!self) co_return;
    m_cancelling = false;
    emit changed();
}

void OrderDetailPageState::copy(const QString& text) {
    if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
    AppToast::success(this, i18n::tr(QStringLiteral("common.copy")));
}
