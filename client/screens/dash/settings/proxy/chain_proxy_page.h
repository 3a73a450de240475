#pragma once
// The user's chain proxies: the list with its switches, the editor sheet for one entry
// (name, type, server, port, credentials and the detour it is reached through), the detour
// picker, and the apply step shared with the routing-rule page.
#include "models/chain_proxy.h"
#include "screens/dash/settings/proxy/list_editor_state.h"

#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

namespace chain_proxies {

QString autoSelectTag();
// The detours offered: the automatic group, the region groups that match a cached node tag
// (unless the build turns region groups off), then every cached node tag as stored.
QStringList detourCandidates(const QStringList& cachedTags, bool showRegionGroups);
// The tags the engine keeps for itself: a chain proxy may not take one of them.
QStringList reservedNames();
// "chain.type_http" for http, "chain.type_socks" for anything else.
QString typeLabel(const QString& type);
QString typeIcon(const QString& type);

}  // namespace chain_proxies

class ChainProxyPageState;

class ChainProxyListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the chain proxy page")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { NameRole = Qt::UserRole + 1, TypeLabelRole, ViaRole, EnabledRole };

    explicit ChainProxyListModel(QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return static_cast<int>(m_proxies.size()); }

    void reset(const QList<ChainProxy>& proxies, const QStringList& candidates);
    void update(int row, const ChainProxy& proxy);

signals:
    void countChanged();

private:
    QList<ChainProxy> m_proxies;
    QStringList m_candidates;
};

// The detour picker's rows and the one chosen now; a tap closes the picker with a tag.
class DetourPickerArgs : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the chain proxy editor")
    Q_PROPERTY(OptionListModel* candidates READ candidates CONSTANT)

public:
    DetourPickerArgs(const QStringList& candidates, const QString& current, QObject* parent = nullptr);
    OptionListModel* candidates() const { return m_candidates; }
    Q_INVOKABLE void choose(const QString& tag);

private:
    OptionListModel* m_candidates;
};

// The editor sheet's form for one entry; the sheet's state.
class ChainProxyForm : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the chain proxy page")
    Q_PROPERTY(bool isNew READ isNew CONSTANT)
    Q_PROPERTY(OptionListModel* types READ types CONSTANT)
    Q_PROPERTY(QString type READ type NOTIFY typeChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY fieldsChanged)
    Q_PROPERTY(QString server READ server WRITE setServer NOTIFY fieldsChanged)
    Q_PROPERTY(QString port READ port WRITE setPort NOTIFY fieldsChanged)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY fieldsChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY fieldsChanged)
    Q_PROPERTY(QString detour READ detour NOTIFY detourChanged)

public:
    ChainProxyForm(ChainProxyPageState* page, std::optional<int> index, const ChainProxy& proxy,
                   const QStringList& candidates);

    bool isNew() const { return !m_index.has_value(); }
    OptionListModel* types() const { return m_types; }
    QString type() const { return m_types->current(); }
    QString name() const { return m_name; }
    void setName(const QString& v);
    QString server() const { return m_server; }
    void setServer(const QString& v);
    QString port() const { return m_port; }
    void setPort(const QString& v);
    QString username() const { return m_username; }
    void setUsername(const QString& v);
    QString password() const { return m_password; }
    void setPassword(const QString& v);
    QString detour() const { return m_detour; }

    Q_INVOKABLE void chooseType(const QString& type);
    // Opens the detour picker; a chosen tag becomes the detour.
    Q_INVOKABLE void pickDetour() { pickDetourFlow(); }
    // Checks the form in order (name, server, port, a name already taken), writes it into
    // the list and closes the sheet; a failing check leaves the sheet open with its toast.
    Q_INVOKABLE void save();
    Q_INVOKABLE void remove();

    QCoro::Task<void> pickDetourFlow();

signals:
    void typeChanged();
    void fieldsChanged();
    void detourChanged();

private:
    void closeSheet();

    QPointer<ChainProxyPageState> m_page;
    std::optional<int> m_index;
    QStringList m_candidates;
    OptionListModel* m_types;
    QString m_name, m_server, m_port, m_username, m_password, m_detour;
};

class ChainProxyPageState : public ListEditorState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ChainProxyListModel* proxies READ proxies CONSTANT)

public:
    explicit ChainProxyPageState(QObject* parent = nullptr);

    ChainProxyListModel* proxies() const { return m_model; }
    const QList<ChainProxy>& proxyList() const { return m_proxies; }
    const QStringList& candidates() const { return m_candidates; }
    // An entry's detour when it is offered, else the automatic group.
    QString detourDisplay(const QString& detour) const;

    Q_INVOKABLE void toggle(int index, bool enabled);
    Q_INVOKABLE void showEditor(int index = -1) { showEditorFlow(index); }

    QCoro::Task<void> loadFlow();
    QCoro::Task<void> showEditorFlow(int index);
    // Built from the cached node tags and the build's region-group setting.
    static QCoro::Task<QStringList> loadDetourCandidates();

    // A name the entry at `index` (none: a new entry) may not take.
    bool nameTaken(const QString& name, std::optional<int> index) const;
    void commit(std::optional<int> index, const ChainProxy& values);
    void removeAt(int index);

protected:
    std::function<QCoro::Task<void>()> listWriter() const override;
    QCoro::Task<void> reloadStored() override;
    virtual QCoro::Task<QList<ChainProxy>> loadStored();
    virtual QCoro::Task<void> saveStored(QList<ChainProxy> proxies) const;

private:
    void rebuildModel();

    QList<ChainProxy> m_proxies;
    QStringList m_candidates;
    ChainProxyListModel* m_model;
};
