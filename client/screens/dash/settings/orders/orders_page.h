#pragma once
// The user's orders as the panel lists them, newest first: trade number, status, period,
// creation time and total per card; a tap opens the order.
#include "models/order.h"
#include "screens/dash/settings/panel_list_state.h"

#include <QAbstractListModel>
#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>
#include <vector>

namespace orders_page {

struct ListStatus {
    QString labelKey;
    QColor color;
    bool operator==(const ListStatus&) const = default;
};

// The card's status chip.
ListStatus listStatus(qint64 status);

}  // namespace orders_page

class OrderListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the orders list")

public:
    enum Role { TradeNoRole = Qt::UserRole + 1, StatusKeyRole, StatusColorRole, PeriodRole, TimeRole, TotalRole };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setOrders(std::vector<OrderRecord> orders);
    const std::vector<OrderRecord>& orders() const { return m_orders; }
    QString tradeNo(int row) const;

private:
    std::vector<OrderRecord> m_orders;
};

class OrdersPageState : public PanelListState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(OrderListModel* orders READ orders CONSTANT)

public:
    // Starts loading at once.
    explicit OrdersPageState(QObject* parent = nullptr);

    OrderListModel* orders() const { return m_model; }

    // Opens the order of that row; the list is read again once the detail page has closed,
    // so a cancelled or paid order shows its new status.
    Q_INVOKABLE void openOrder(int row) { openOrderFlow(row); }
    QCoro::Task<void> openOrderFlow(int row);

protected:
    int itemCount() const override { return m_model->rowCount(); }

private:
    OrderListModel* m_model;
};
