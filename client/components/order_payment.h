#pragma once
// The payment step that the buy sheet and the deposit sheet share once their first step has
// created an order: the order's cost rows, the panel's payment methods with their handling
// fees, the amount to pay, and the checkout that opens the payment page or reports the
// order paid. Once the payment page is open the step stays and watches the order until it is
// paid (the sheet then closes), cancelled, or the user leaves the step. The owning sheet
// supplies the two points where they differ: its cost rows and what runs after a payment has
// closed the sheet.
#include "components/order_watch.h"
#include "components/property_notifier.h"
#include "models/order.h"
#include "models/payment.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class Sheet;

// One line of a cost breakdown: a translation key and an already formatted amount.
struct CostRow {
    QString labelKey;
    QString value;
    bool highlight = false;  // green: a deduction or a bonus
    bool bold = false;
};

class CostRowList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the payment step")

public:
    enum Role { LabelKeyRole = Qt::UserRole + 1, ValueRole, HighlightRole, BoldRole };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    void reset(std::vector<CostRow> rows);
    const std::vector<CostRow>& rows() const { return m_rows; }

private:
    std::vector<CostRow> m_rows;
};

class PaymentMethodList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the payment step")

public:
    enum Role { MethodIdRole = Qt::UserRole + 1, NameRole, FeeTextRole, SelectedRole };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void reset(std::vector<PaymentData> methods, qint64 orderTotal, std::optional<qint64> selectedId);
    void select(std::optional<qint64> selectedId);
    const std::vector<PaymentData>& methods() const { return m_methods; }

private:
    std::vector<PaymentData> m_methods;
    qint64 m_orderTotal = 0;
    std::optional<qint64> m_selected;
};

class OrderPaymentStep : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the sheet that created the order")
    Q_PROPERTY(CostRowList* costRows READ costRows CONSTANT)
    Q_PROPERTY(PaymentMethodList* methods READ methods CONSTANT)
    Q_PROPERTY(bool hasMethods READ hasMethods NOTIFY hasMethodsChanged)
    Q_PROPERTY(bool paying READ paying NOTIFY payingChanged)
    Q_PROPERTY(bool canPay READ canPay NOTIFY canPayChanged)
    Q_PROPERTY(bool showFee READ showFee NOTIFY showFeeChanged)
    Q_PROPERTY(QString feeText READ feeText NOTIFY feeTextChanged)
    Q_PROPERTY(QString payAmountText READ payAmountText NOTIFY payAmountTextChanged)
    Q_PROPERTY(QString tradeNo READ tradeNo NOTIFY tradeNoChanged)

public:
    // The sheet's cost rows for an order (the order total is already read from it).
    using CostRows = std::function<std::vector<CostRow>(const OrderRecord& detail, qint64 orderTotal)>;

    explicit OrderPaymentStep(CostRows costRows, QObject* parent = nullptr);

    // The sheet this step closes after a checkout; the step counts as shown while it is open.
    void attach(Sheet* sheet);
    bool shown() const;
    // Runs right after a checkout or a payment seen by the watch has closed the sheet, before
    // the toast shows (the deposit sheet's success callback). Not waited for.
    void setAfterClose(std::function<void()> afterClose) { m_afterClose = std::move(afterClose); }

    // The order the first step created; the first method is chosen.
    void enter(QString tradeNo, OrderRecord detail, std::vector<PaymentData> methods);

    CostRowList* costRows() const { return m_costRows; }
    PaymentMethodList* methods() const { return m_methods; }
    bool hasMethods() const { return !m_methods->methods().empty(); }
    bool paying() const { return m_paying; }
    bool canPay() const { return m_selectedId.has_value() && !m_paying; }
    bool showFee() const { return feeAmount() > 0; }
    QString feeText() const;
    QString payAmountText() const;
    QString tradeNo() const { return m_tradeNo.value_or(QString()); }

    std::optional<qint64> selectedMethodId() const { return m_selectedId; }
    // The first method with the chosen id; nothing when none matches.
    const PaymentData* selectedPayment() const;
    qint64 orderTotal() const { return m_detail ? m_detail->totalAmount.value_or(0) : 0; }
    qint64 feeAmount() const;
    qint64 payAmount() const { return orderTotal() + feeAmount(); }
    // The order is watched: its payment page was opened and the step is still shown.
    bool watching() const { return m_watch->active(); }

    Q_INVOKABLE void selectMethod(qint64 id);
    Q_INVOKABLE void pay();
    QCoro::Task<void> payFlow();

signals:
    // Any change of the state; the properties' own signals follow for the values that changed.
    void changed();
    void hasMethodsChanged();
    void payingChanged();
    void canPayChanged();
    void showFeeChanged();
    void feeTextChanged();
    void payAmountTextChanged();
    void tradeNoChanged();

private:
    // Closes the sheet and runs what follows a payment or a settled checkout.
    void closeSheet();
    void onOrderMoved(const QString& tradeNo, qint64 status);

    PropertyNotifier m_notifier{this, &OrderPaymentStep::changed};
    CostRows m_costRowsOf;
    std::function<void()> m_afterClose;
    QPointer<Sheet> m_sheet;
    std::optional<QString> m_tradeNo;
    std::optional<OrderRecord> m_detail;
    std::optional<qint64> m_selectedId;
    bool m_paying = false;
    CostRowList* m_costRows;
    PaymentMethodList* m_methods;
    OrderWatch* m_watch;
};
