#pragma once
// One order: its status, plan and costs, and while it waits for payment the payment methods
// with pay and cancel, and a check of its status every 5 s.
#include "components/order_payment.h"
#include "components/order_watch.h"
#include "models/order.h"
#include "models/payment.h"
#include "screens/dash/page_load_state.h"

#include <QAbstractListModel>
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

namespace order_detail {

struct StatusInfo {
    QString labelKey;
    QColor color;
    QString icon;
    bool operator==(const StatusInfo&) const = default;
};

// The banner of a status (the detail page's own colours and icons).
StatusInfo statusInfo(qint64 status);

struct InfoRow {
    QString labelKey;
    QString value;
    bool copiable = false;
    bool operator==(const InfoRow&) const = default;
};

// The plan section and the cost section of an order. `fee` is what the fee row shows.
std::vector<InfoRow> planRows(const OrderRecord& order);
std::vector<InfoRow> costRows(const OrderRecord& order, qint64 fee);

}  // namespace order_detail

class InfoRowList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the order detail")

public:
    enum Role { LabelKeyRole = Qt::UserRole + 1, ValueRole, CopiableRole };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    void reset(std::vector<order_detail::InfoRow> rows);
    const std::vector<order_detail::InfoRow>& rows() const { return m_rows; }

private:
    std::vector<order_detail::InfoRow> m_rows;
};

// The page's route carries OrderDetailArgs; the first route set loads the order.
class OrderDetailPageState : public PageLoadState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString tradeNo READ tradeNo NOTIFY routeChanged)
    Q_PROPERTY(Body body READ body NOTIFY bodyChanged)
    Q_PROPERTY(QString statusKey READ statusKey NOTIFY statusKeyChanged)
    Q_PROPERTY(QColor statusColor READ statusColor NOTIFY statusColorChanged)
    Q_PROPERTY(QString statusIcon READ statusIcon NOTIFY statusIconChanged)
    Q_PROPERTY(InfoRowList* planRows READ planRows CONSTANT)
    Q_PROPERTY(InfoRowList* costRows READ costRows CONSTANT)
    Q_PROPERTY(bool pending READ pending NOTIFY pendingChanged)
    Q_PROPERTY(bool showMethods READ showMethods NOTIFY showMethodsChanged)
    Q_PROPERTY(PaymentMethodList* methods READ methods CONSTANT)
    Q_PROPERTY(QString payTotalText READ payTotalText NOTIFY payTotalTextChanged)
    Q_PROPERTY(bool paying READ paying NOTIFY payingChanged)
    Q_PROPERTY(bool cancelling READ cancelling NOTIFY cancellingChanged)
    Q_PROPERTY(bool polling READ polling NOTIFY changed)

public:
    enum Body { LoadingBody, ErrorBody, EmptyBody, OrderBody };
    Q_ENUM(Body)

    explicit OrderDetailPageState(QObject* parent = nullptr);

    QString tradeNo() const { return m_tradeNo; }
    Body body() const;
    const std::optional<OrderRecord>& order() const { return m_order; }
    qint64 status() const { return m_order ? m_order->status : 0; }
    bool pending() const { return m_order && m_order->pending(); }
    QString statusKey() const { return order_detail::statusInfo(status()).labelKey; }
    QColor statusColor() const { return order_detail::statusInfo(status()).color; }
    QString statusIcon() const { return order_detail::statusInfo(status()).icon; }
    InfoRowList* planRows() const { return m_planRows; }
    InfoRowList* costRows() const { return m_costRows; }
    PaymentMethodList* methods() const { return m_methods; }
    std::optional<qint64> selectedMethodId() const { return m_selectedId; }
    qint64 totalAmount() const;
    // While the order waits: the chosen method's fee for it. Afterwards: what the order
    // records as charged ("handling_amount").
    qint64 fee() const;
    bool showMethods() const;
    QString payTotalText() const;
    bool paying() const { return m_paying; }
    bool cancelling() const { return m_cancelling; }
    bool polling() const;

    Q_INVOKABLE void load() { loadFlow(); }
    Q_INVOKABLE void selectMethod(qint64 id);
    Q_INVOKABLE void pay() { checkoutFlow(); }
    Q_INVOKABLE void cancelOrder() { cancelFlow(); }
    Q_INVOKABLE void copy(const QString& text);

    QCoro::Task<void> loadFlow();
    QCoro::Task<void> checkoutFlow();
    QCoro::Task<void> cancelFlow();

signals:
    void bodyChanged();
    void statusKeyChanged();
    void statusColorChanged();
    void statusIconChanged();
    void pendingChanged();
    void showMethodsChanged();
    void payTotalTextChanged();
    void payingChanged();
    void cancellingChanged();

private:
    // Still on the stack: the page has its route and the route is active.
    static bool stillOpen(const QPointer<OrderDetailPageState>& self);
    void takeRoute();
    void startPolling();
    void stopPolling();
    void rebuild();

    bool m_routed = false;
    QString m_tradeNo;
    std::optional<OrderRecord> m_order;
    std::vector<PaymentData> m_methodData;
    std::optional<qint64> m_selectedId;
    bool m_paying = false;
    bool m_cancelling = false;
    OrderWatch* m_watch;
    InfoRowList* m_planRows;
    InfoRowList* m_costRows;
    PaymentMethodList* m_methods;
};
