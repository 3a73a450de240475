#pragma once
// The gift-card sheet: a code, redeemed by the configured panel flavour's own request, and
// a success text that says what the card gave. The settings page opens it with an
// OnSuccessArgs, whose callback runs after a redemption.
#include "models/gift_card.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

#include "shell/navigator.h"
#include "shell/sheet_presenter.h"

namespace redeem_sheet {

// Whole yuan without decimals (10), anything else with two (10.50).
QString fmtYuan(double yuan);
// What the toast says the card gave.
QString successMessage(const GiftCardGrant& grant);
// The toast for a failed redemption, chosen by the failure's kind: the panel's reason, or the
// client's usual text for a failure without one; none when the panel ended the session.
std::optional<QString> errorMessage(std::exception_ptr error);

}  // namespace redeem_sheet

class RedeemSheetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Sheet* sheet READ sheet WRITE setSheet NOTIFY sheetChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(bool submitting READ submitting NOTIFY submittingChanged)

public:
    explicit RedeemSheetState(QObject* parent = nullptr) : QObject(parent) {}

    Sheet* sheet() const { return m_sheet; }
    void setSheet(Sheet* sheet);
    bool shown() const { return m_sheet && m_sheet->isOpen(); }
    QString code() const { return m_code; }
    void setCode(const QString& code);
    bool submitting() const { return m_submitting; }

    Q_INVOKABLE void submit();
    QCoro::Task<void> submitFlow();

signals:
    void sheetChanged();
    void codeChanged();
    void submittingChanged();

private:
    QPointer<Sheet> m_sheet;
    QString m_code;
    bool m_submitting = false;
};
