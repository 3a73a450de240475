#pragma once
// The buy sheet: a plan's period and an optional coupon in its first step, then the order's
// payment step. Before it creates the order it cancels the account's pending orders.
#include "components/order_payment.h"
#include "components/plan_card.h"
#include "components/property_notifier.h"
#include "models/coupon.h"
#include "models/plan.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

class Sheet;

// The period chips of the first step.
class PeriodChipList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the buy sheet")

public:
    enum Role { LabelKeyRole = Qt::UserRole + 1, PeriodKeyRole, PriceTextRole, SelectedRole };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void reset(std::vector<plan_card::Offer> offers, const QString& selectedKey);
    void select(const QString& selectedKey);
    const std::vector<plan_card::Offer>& offers() const { return m_offers; }

private:
    std::vector<plan_card::Offer> m_offers;
    QString m_selected;
};

class BuySheetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Opened by purchase_page::showBuySheet")
    Q_PROPERTY(QString planName READ planName CONSTANT)
    // 0: period and coupon; 1: payment. Never back to 0.
    Q_PROPERTY(int step READ step NOTIFY stepChanged)
    Q_PROPERTY(PeriodChipList* periods READ periods CONSTANT)
    Q_PROPERTY(QString periodKey READ periodKey NOTIFY periodKeyChanged)
    Q_PROPERTY(QString couponText READ couponText WRITE setCouponText NOTIFY couponTextChanged)
    Q_PROPERTY(bool couponValidating READ couponValidating NOTIFY couponValidatingChanged)
    Q_PROPERTY(bool couponApplied READ couponApplied NOTIFY couponAppliedChanged)
    Q_PROPERTY(QString couponError READ couponError NOTIFY couponErrorChanged)
    Q_PROPERTY(QString planAmountText READ planAmountText NOTIFY planAmountTextChanged)
    Q_PROPERTY(QString discountText READ discountText NOTIFY discountTextChanged)
    Q_PROPERTY(QString totalText READ totalText NOTIFY totalTextChanged)
    Q_PROPERTY(bool submitting READ submitting NOTIFY submittingChanged)
    Q_PROPERTY(OrderPaymentStep* payment READ payment CONSTANT)

public:
    BuySheetState(PlanData plan, qint64 priceFen, QString periodKey, bool showResetPrice, QObject* parent = nullptr);

    // The periods the sheet offers: prices of at least 1 fen, in table order; in reset mode
    // only the traffic reset, otherwise everything but it.
    static std::vector<plan_card::Offer> availablePeriods(const PlanData& plan, bool resetMode);

    // The sheet this state belongs to; the flows count it as shown while it is open.
    void attach(Sheet* sheet);
    bool shown() const;

    const PlanData& plan() const { return m_plan; }
    QString planName() const { return m_plan.name; }
    int step() const { return m_step; }
    PeriodChipList* periods() const { return m_periods; }
    QString periodKey() const { return m_periodKey; }
    qint64 periodFen() const { return m_periodFen; }
    QString couponText() const { return m_couponText; }
    void setCouponText(const QString& text);
    bool couponValidating() const { return m_couponValidating; }
    bool couponApplied() const { return m_coupon.has_value(); }
    const std::optional<CouponData>& coupon() const { return m_coupon; }
    QString couponError() const { return m_couponError.value_or(QString()); }
    bool submitting() const { return m_submitting; }
    OrderPaymentStep* payment() const { return m_payment; }

    qint64 discountFen() const;
    qint64 finalFen() const;
    QString planAmountText() const;
    QString discountText() const;
    QString totalText() const;

    Q_INVOKABLE void selectPeriod(const QString& periodKey);
    Q_INVOKABLE void validateCoupon();
    Q_INVOKABLE void submitOrder();
    QCoro::Task<void> validateCouponFlow();
    QCoro::Task<void> submitOrderFlow();

signals:
    // Any change of the state; the properties' own signals follow for the values that changed.
    void changed();
    void stepChanged();
    void periodKeyChanged();
    void couponValidatingChanged();
    void couponAppliedChanged();
    void couponErrorChanged();
    void planAmountTextChanged();
    void discountTextChanged();
    void totalTextChanged();
    void submittingChanged();
    void couponTextChanged();

private:
    PropertyNotifier m_notifier{this, &BuySheetState::changed};
    PlanData m_plan;
    bool m_resetMode;
    QPointer<Sheet> m_sheet;
    int m_step = 0;
    QString m_periodKey;
    qint64 m_periodFen;
    QString m_couponText;
    bool m_couponValidating = false;
    std::optional<CouponData> m_coupon;
    std::optional<QString> m_couponError;
    // Each check takes the next number; only the newest one's answer is applied.
    quint64 m_couponCheck = 0;
    bool m_submitting = false;
    PeriodChipList* m_periods;
    OrderPaymentStep* m_payment;
};
