#pragma once
// What the routing-rule and chain-proxy pages share: the first load, the save after every
// change with the pending-apply flag taken from the core's running state, the apply step
// that restarts a running core, and the leave guard that applies a waiting change first.
// Also the small list of choices their editors show as chips, segments and picker rows.
#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

#include "components/property_notifier.h"
#include "shell/navigator.h"

// The choices of one chip row, segment bar or picker list, with the one chosen now. Labels
// are looked up again when the language changes.
class OptionListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the editors")
    Q_PROPERTY(QString current READ current NOTIFY currentChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { ValueRole = Qt::UserRole + 1, LabelRole, IconRole, SelectedRole };
    using Lookup = std::function<QString(const QString& value)>;

    OptionListModel(Lookup label, Lookup icon, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setValues(QStringList values);
    const QStringList& values() const { return m_values; }
    int count() const { return static_cast<int>(m_values.size()); }
    QString current() const { return m_current; }
    void setCurrent(const QString& value);

signals:
    void currentChanged();
    void countChanged();

private:
    Lookup m_label;
    Lookup m_icon;
    QStringList m_values;
    QString m_current;
};

class ListEditorState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The base of the list editor pages")
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // The last saved change found the core running: it waits for a restart.
    Q_PROPERTY(bool pendingApply READ pendingApply NOTIFY pendingApplyChanged)
    // A restart started by this page is under way.
    Q_PROPERTY(bool applying READ applying NOTIFY applyingChanged)
    // The page's own route, which the leave guard closes.
    Q_PROPERTY(Route* route READ route WRITE setRoute NOTIFY routeChanged)

public:
    ~ListEditorState() override;

    bool loading() const { return m_loading; }
    bool pendingApply() const { return m_pending; }
    bool applying() const { return m_applying; }
    Route* route() const { return m_route; }
    void setRoute(Route* route);

    // Restarts the core so that the saved list takes effect; a second apply while one runs
    // returns at once.
    Q_INVOKABLE void apply() { applyFlow(); }
    // The back button: closes the page, applying a waiting change first.
    Q_INVOKABLE void requestBack() { leaveFlow(); }

    QCoro::Task<void> applyFlow();
    QCoro::Task<void> leaveFlow();
    // Saves the list as it is now, then sets the pending flag from the core's running state.
    // Saves run one at a time: a save asked for while one runs is written after it, and of
    // several such only the newest list, so the store never ends with an older list. A failed
    // save is reported and the page shows the stored list again. Writes asked for before the
    // page closed still happen after it has gone.
    QCoro::Task<void> persistAndMark();

signals:
    // Any change of the state; the properties' own signals follow for the values that changed.
    void changed();
    void loadingChanged();
    void pendingApplyChanged();
    void applyingChanged();
    void routeChanged();

protected:
    // area: the first part of the page's toast keys ("routing", "chain").
    ListEditorState(QString area, QString logTag, QObject* parent);

    // A write of the list as it is at the moment of the call; it may run after the page
    // has gone, so it holds its own copy.
    virtual std::function<QCoro::Task<void>()> listWriter() const = 0;
    // Puts the stored list on the page again (after a failed save).
    virtual QCoro::Task<void> reloadStored() = 0;
    virtual QCoro::Task<bool> coreIsRunning();
    virtual QCoro::Task<bool> restartCore();

    void finishLoading();
    void log(const QString& text) const;

private:
    PropertyNotifier m_notifier{this, &ListEditorState::changed};
    struct SaveQueue;

    QString m_area;
    QString m_logTag;
    std::shared_ptr<SaveQueue> m_saves;
    bool m_loading = true;
    bool m_pending = false;
    bool m_applying = false;
    QPointer<Route> m_route;
};

namespace list_editor {

// The message of a failure as the user reads it (the engine's and the native layer's are
// worded for that already).
QString failureText(const std::exception& e);

}  // namespace list_editor
