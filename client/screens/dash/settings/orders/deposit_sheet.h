#pragma once
// The top-up sheet: an amount in whole yuan (a preset or typed), a deposit order for it on
// the panel, then the shared payment step. The settings page opens it with an
// OnSuccessArgs, whose callback runs after a successful checkout.
#include "components/order_payment.h"
#include "components/property_notifier.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <vector>

#include "shell/navigator.h"
#include "shell/sheet_presenter.h"

namespace deposit_sheet {

inline constexpr int kMaxDigits = 4;
inline constexpr qint64 kMinYuan = 1;
inline constexpr qint64 kMaxYuan = 1000;

// What the amount field keeps of any input: its digits, at most four.
QString cleanAmountInput(const QString& input);
// The field's whole yuan: leading zeros read away, 0 when empty or not a number.
qint64 amountOf(const QString& fieldText);
// The payment step's rows of a deposit order.
std::vector<CostRow> costRows(const OrderRecord& detail, qint64 orderTotal);

}  // namespace deposit_sheet

class DepositSheetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The sheet it lives in; its state is the opener's OnSuccessArgs.
    Q_PROPERTY(Sheet* sheet READ sheet WRITE setSheet NOTIFY sheetChanged)
    // 0: the amount; 1: payment. Never back to 0.
    Q_PROPERTY(int step READ step NOTIFY stepChanged)
    Q_PROPERTY(QString amountText READ amountText WRITE setAmountText NOTIFY amountTextChanged)
    Q_PROPERTY(int amount READ amountInt NOTIFY amountChanged)
    Q_PROPERTY(QList<int> presets READ presets CONSTANT)
    Q_PROPERTY(QString amountRowText READ amountRowText NOTIFY amountRowTextChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY canSubmitChanged)
    Q_PROPERTY(bool submitting READ submitting NOTIFY submittingChanged)
    Q_PROPERTY(OrderPaymentStep* payment READ payment CONSTANT)

public:
    explicit DepositSheetState(QObject* parent = nullptr);

    Sheet* sheet() const { return m_sheet; }
    void setSheet(Sheet* sheet);
    bool shown() const;

    int step() const { return m_step; }
    QString amountText() const { return m_amountText; }
    // Keeps only what the field lets through (digits, at most four).
    void setAmountText(const QString& text);
    qint64 amount() const { return deposit_sheet::amountOf(m_amountText); }
    int amountInt() const { return static_cast<int>(amount()); }
    QList<int> presets() const { return {10, 30, 50, 100, 200, 500}; }
    QString amountRowText() const;
    bool canSubmit() const;
    bool submitting() const { return m_submitting; }
    OrderPaymentStep* payment() const { return m_payment; }

    Q_INVOKABLE void choosePreset(int yuan);
    Q_INVOKABLE void submitOrder();
    QCoro::Task<void> submitOrderFlow();

signals:
    void sheetChanged();
    // Any change of the state; the properties' own signals follow for the values that changed.
    void changed();
    void stepChanged();
    void amountTextChanged();
    void amountChanged();
    void amountRowTextChanged();
    void canSubmitChanged();
    void submittingChanged();

private:
    PropertyNotifier m_notifier{this, &DepositSheetState::changed};
    QPointer<Sheet> m_sheet;
    int m_step = 0;
    QString m_amountText;
    bool m_submitting = false;
    OrderPaymentStep* m_payment;
};
