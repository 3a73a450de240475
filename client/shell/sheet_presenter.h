#pragma once
// The modal bottom sheets of the client, hosted by the shell above the pages. A caller
// presents a sheet by kind with its state object and awaits its result: the value the
// sheet's content closed it with, or nothing when the user dismissed it (a tap outside, a
// drag down). A sheet belongs to the route that was on top when it opened and goes with it.
#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>
#include <type_traits>

class Route;

class Sheet : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Sheets are made by the presenter")
    Q_PROPERTY(Kind kind READ kind CONSTANT)
    // The sheet's state class (or plain arguments); null for sheets that need none.
    Q_PROPERTY(QObject* state READ state CONSTANT)
    // False from the moment a result is known; the view then plays its closing animation.
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)

public:
    // Every bottom sheet of the client.
    enum Kind {
        OfflineConfirm,     // error screen: enter offline mode? -> bool
        Update,             // new version (UpdateSheetState)
        NodeSelector,       // home: the selector group's members
        OfflineInfo,        // home: the offline banner's sheet
        NoticeDetail,       // home: one notice
        InstallService,     // home: offer to install the privileged service -> bool
        Buy,                // purchase: plan, period, coupon, payment
        Deposit,            // settings: top up the balance
        Redeem,             // settings: gift card
        Transfer,           // invite: commission to balance
        Withdraw,           // invite: commission withdrawal
        ChangePassword,     // settings
        LogoutConfirm,      // settings -> bool
        UninstallService,   // proxy settings: confirm -> bool
        AppPicker,          // routing rules: apps and processes -> QStringList
        RoutingRuleEditor,  // routing rules: add or edit one rule
        ChainProxyEditor,   // chain proxies: add or edit one entry
        DetourPicker,       // chain proxies: the detour outbound -> QString
        NewTicket,          // tickets
        EmailSuffixPicker,  // register: the allowed e-mail domains -> QString
    };
    Q_ENUM(Kind)

    Sheet(Kind kind, QObject* state, Route* owner, QObject* parent = nullptr);

    Kind kind() const { return m_kind; }
    QObject* state() const { return m_state; }
    bool isOpen() const { return m_open; }
    Route* owner() const { return m_owner; }
    const QVariant& result() const { return m_result; }

    // The content closes the sheet with a result ("closes with true").
    Q_INVOKABLE void close(const QVariant& result);
    // The user dismissed it: the result is empty.
    Q_INVOKABLE void dismiss();

    static QString nameOf(Kind kind);

signals:
    void openChanged();
    // Once, with the result set; the presenter's waiter resumes on it.
    void finished();

private:
    Kind m_kind;
    QPointer<QObject> m_state;
    QPointer<Route> m_owner;
    bool m_open = true;
    QVariant m_result;
};

class SheetPresenter : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    // How long a closed sheet stays in the model for its closing animation.
    Q_PROPERTY(int exitMs READ exitMs CONSTANT)

public:
    enum Role { SheetRole = Qt::UserRole + 1, KindRole };
    static constexpr int kExitMs = 220;
    static constexpr int kReleaseGraceMs = 5000;

    explicit SheetPresenter(QObject* parent = nullptr);
    static SheetPresenter& instance();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int exitMs() const { return kExitMs; }

    // Opens a sheet over the current route. State objects without a parent become the
    // sheet's own. Completes when the sheet closes; an invalid value means dismissed.
    QCoro::Task<QVariant> present(Sheet::Kind kind, QObject* state = nullptr);

    // The same with the result read as T; nothing when dismissed or of another type.
    template <typename T>
    QCoro::Task<std::optional<T>> presentFor(Sheet::Kind kind, QObject* state = nullptr) {
        const QVariant value = co_await present(kind, state);
        if (!value.isValid()) co_return std::nullopt;
        // A yes/no must be a real boolean: a text converts to true, which is no answer.
        if constexpr (std::is_same_v<T, bool>) {
            if (value.typeId() != QMetaType::Bool) co_return std::nullopt;
        }
        if (!value.canConvert<T>()) co_return std::nullopt;
        co_return value.value<T>();
    }

    // Every sheet in the model, closing ones included, bottom to top.
    const QList<Sheet*>& sheets() const { return m_sheets; }
    // The sheets that are open now (closing ones excluded), bottom to top.
    QList<Sheet*> openSheets() const;
    Sheet* topSheet() const;
    // Dismisses every open sheet.
    void dismissAll();
    // Called by the view when a closed sheet's animation has ended: it leaves the model.
    Q_INVOKABLE void release(Sheet* sheet);
    // The content made for a sheet: a sheet that left the model goes only after it has gone.
    Q_INVOKABLE void tieView(Sheet* sheet, QObject* content);
    // Called by the view as it goes: a sheet that left the model goes with its content.
    Q_INVOKABLE void forget(Sheet* sheet);

signals:
    void countChanged();

private:
    void removeSheet(Sheet* sheet);

    QList<Sheet*> m_sheets;
};
