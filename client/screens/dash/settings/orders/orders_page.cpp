/*
 * Lists the user's orders and opens one on request. The page hands its base class a single read,
 * the panel's order call paired with a setter that fills the model, and the base runs it on each
 * load. The model keeps the raw records and turns them into text and colours when the view asks.
 * Opening a row waits for the detail page and then loads the list again.
 */
#include "screens/dash/settings/orders/orders_page.h"

#include "components/plan_card.h"
#include "models/display_format.h"
#include "panel/orders.h"
#include "services/i18n.h"
#include "shell/navigator.h"
#include "shell/route_args.h"
#include "shell/theme.h"

namespace orders_page {

// Same labels as the detail banner but with colours of its own: 1 uses the theme's primary, while
// cancelled and unknown codes share the outline colour.
ListStatus listStatus(qint64 status) {
    const Theme& theme = Theme::instance();
    switch (status) {
    case 0: return {QStringLiteral("orders.status_pending"), theme.orange()};
    case 1: return {QStringLiteral("orders.status_paid"), theme.primary()};
    case 2: return {QStringLiteral("orders.status_cancelled"), theme.outline()};
    case 3: return {QStringLiteral("orders.status_paid"), theme.green()};
    case 4: return {QStringLiteral("orders.status_paid"), QColor(0x9C, 0x27, 0xB0)};
    default: return {QStringLiteral("orders.status_pending"), theme.outline()};
    }
}

}  // namespace orders_page

// ---- the list ----

int OrderListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_orders.size());
}

QVariant OrderListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const OrderRecord& o = m_orders[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case TradeNoRole: return o.tradeNo;
    case StatusKeyRole: return orders_page::listStatus(o.status).labelKey;
    case StatusColorRole: return orders_page::listStatus(o.status).color;
    case PeriodRole: return plan_card::periodLabel(o.period);
    case TimeRole: return display_format::panelTime(o.createdAt);
    // An order without a total is shown as zero.
    case TotalRole: return display_format::yuanTwoDecimals(o.totalAmount.value_or(0));
    default: return {};
    }
}

QHash<int, QByteArray> OrderListModel::roleNames() const {
    return {{TradeNoRole, "tradeNo"},   {StatusKeyRole, "statusKey"}, {StatusColorRole, "statusColor"},
            {PeriodRole, "periodText"}, {TimeRole, "timeText"},       {TotalRole, "totalText"}};
}

void OrderListModel::setOrders(std::vector<OrderRecord> orders) {
    // The swap has to sit between the begin and end calls, so that views drop their old indexes
    // before the rows change.
    beginResetModel();
    m_orders = std::move(orders);
    endResetModel();
}

QString OrderListModel::tradeNo(int row) const {
    // A row outside the list gives an empty string instead of reading past the vector.
    if (row < 0 || row >= rowCount()) return {};
    return m_orders[static_cast<size_t>(row)].tradeNo;
}

// ---- the page ----

OrdersPageState::OrdersPageState(QObject* parent)
    : PanelListState(
          reading<std::vector<OrderRecord>>(
              panel::orders::list, [this](std::vector<OrderRecord> orders) { m_model->setOrders(std::move(orders)); }),
          parent),
      m_model(new OrderListModel(this)) {
    // Called in the body because the setter passed to the base uses m_model, which is built only
    // after the base.
    load();
}

QCoro::Task<void> OrdersPageState::openOrderFlow(int row) {
    if (row < 0 || row >= m_model->rowCount()) co_return;
    // The page may be destroyed while the detail page is open, so the code after the await goes
    // through this pointer and not through this.
    QPointer<PanelListState> self(this);
    auto* args = new OrderDetailArgs(m_model->tradeNo(row));
    co_await Navigator::instance().push(Route::OrderDetail, args);
    if (shown(self)) self->load();
}
