#pragma once
// Invites and commission: what inviting has earned, the invite codes with a new one on
// demand, the commission records, and moving the commission balance into the account
// (transfer) or out of it (a withdrawal request to the panel), each through its own sheet.
#include "components/property_notifier.h"
#include "models/invite.h"
#include "screens/dash/page_load_state.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

#include "shell/navigator.h"

namespace invite_page {

// A transfer's amount in fen, or nothing when the input is not a whole number of yuan from 1
// up to the balance. Compared without multiplying, so no typed number can overflow.
std::optional<qint64> transferFen(const QString& input, qint64 balanceFen);

}  // namespace invite_page

class CommissionRecordList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the invite page")

public:
    enum Role { TimeRole = Qt::UserRole + 1, AmountRole };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    void setRecords(std::vector<CommissionRecord> records);
    const std::vector<CommissionRecord>& records() const { return m_records; }

private:
    std::vector<CommissionRecord> m_records;
};

class InvitePageState : public PageLoadState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Body body READ body NOTIFY bodyChanged)
    Q_PROPERTY(QString invitedText READ invitedText NOTIFY invitedTextChanged)
    Q_PROPERTY(QString totalCommissionText READ totalCommissionText NOTIFY totalCommissionTextChanged)
    Q_PROPERTY(QString confirmingText READ confirmingText NOTIFY confirmingTextChanged)
    Q_PROPERTY(QString rateText READ rateText NOTIFY rateTextChanged)
    Q_PROPERTY(QString balanceText READ balanceText NOTIFY balanceTextChanged)
    Q_PROPERTY(QStringList codes READ codes NOTIFY codesChanged)
    Q_PROPERTY(CommissionRecordList* records READ records CONSTANT)
    Q_PROPERTY(bool generating READ generating NOTIFY generatingChanged)

public:
    enum Body { LoadingBody, ErrorBody, ContentBody };
    Q_ENUM(Body)

    // Starts loading at once.
    explicit InvitePageState(QObject* parent = nullptr);

    Body body() const;
    QString invitedText() const;
    QString totalCommissionText() const;
    QString confirmingText() const;
    QString rateText() const;
    QString balanceText() const;
    qint64 balanceFen() const { return m_overview.balance; }
    QStringList codes() const { return m_overview.codes; }
    CommissionRecordList* records() const { return m_records; }
    const CommissionConfig& commConfig() const { return m_commConfig; }
    bool generating() const { return m_generating; }

    Q_INVOKABLE void load() { loadFlow(); }
    Q_INVOKABLE void copyCode(const QString& code);
    Q_INVOKABLE void generateCode() { generateFlow(); }
    Q_INVOKABLE void showTransferSheet();
    Q_INVOKABLE void showWithdrawSheet();

    QCoro::Task<void> loadFlow();
    QCoro::Task<void> generateFlow();

signals:
    void bodyChanged();
    void invitedTextChanged();
    void totalCommissionTextChanged();
    void confirmingTextChanged();
    void rateTextChanged();
    void balanceTextChanged();
    void codesChanged();
    void generatingChanged();

private:
    InviteOverview m_overview;
    CommissionConfig m_commConfig;
    bool m_generating = false;
    CommissionRecordList* m_records;
};

// The transfer sheet: the balance as it was when it opened and an amount in yuan.
class TransferSheetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Opened by the invite page")
    Q_PROPERTY(QString balanceText READ balanceText CONSTANT)
    Q_PROPERTY(QString amountText READ amountText WRITE setAmountText NOTIFY amountTextChanged)
    Q_PROPERTY(bool submitting READ submitting NOTIFY submittingChanged)

public:
    TransferSheetState(InvitePageState* page, qint64 balanceFen);

    QString balanceText() const;
    QString amountText() const { return m_amountText; }
    void setAmountText(const QString& text);
    bool submitting() const { return m_submitting; }

    Q_INVOKABLE void submit() { submitFlow(); }
    QCoro::Task<void> submitFlow();

signals:
    // Any change of the state; the properties' own signals follow for the values that changed.
    void changed();
    void amountTextChanged();
    void submittingChanged();

private:
    PropertyNotifier m_notifier{this, &TransferSheetState::changed};
    QPointer<InvitePageState> m_page;
    qint64 m_balanceFen;
    QString m_amountText;
    bool m_submitting = false;
};

// The withdraw sheet: the methods and balance as they were when it opened, the chosen
// method and the account to pay out to.
class WithdrawSheetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Opened by the invite page")
    Q_PROPERTY(QStringList methods READ methods CONSTANT)
    Q_PROPERTY(QString balanceText READ balanceText CONSTANT)
    Q_PROPERTY(QString selectedMethod READ selectedMethod NOTIFY selectedMethodChanged)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY hasSelectionChanged)
    Q_PROPERTY(QString account READ account WRITE setAccount NOTIFY accountChanged)
    Q_PROPERTY(bool submitting READ submitting NOTIFY submittingChanged)

public:
    WithdrawSheetState(InvitePageState* page, QStringList methods, qint64 balanceFen);

    QStringList methods() const { return m_methods; }
    QString balanceText() const;
    QString selectedMethod() const { return m_selected.value_or(QString()); }
    bool hasSelection() const { return m_selected.has_value(); }
    QString account() const { return m_account; }
    void setAccount(const QString& account);
    bool submitting() const { return m_submitting; }

    Q_INVOKABLE void selectMethod(int index);
    Q_INVOKABLE void submit() { submitFlow(); }
    QCoro::Task<void> submitFlow();

signals:
    // Any change of the state; the properties' own signals follow for the values that changed.
    void changed();
    void selectedMethodChanged();
    void hasSelectionChanged();
    void accountChanged();
    void submittingChanged();

private:
    PropertyNotifier m_notifier{this, &WithdrawSheetState::changed};
    QPointer<InvitePageState> m_page;
    QStringList m_methods;
    qint64 m_balanceFen;
    std::optional<QString> m_selected;
    QString m_account;
    bool m_submitting = false;
};
