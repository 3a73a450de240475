#pragma once
// The node selector sheet's own state while it is open: the selector's members as rows with
// their latency and, for groups, the member in use; the speed test over all rows. It starts
// from copies of the connection's maps and writes its results back there as they arrive.
#include "components/property_notifier.h"

#include <QtQml/qqmlregistration.h>

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QCoro/QCoroTask>
#include <optional>

class Connection;

class NodeSelectorState : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the home screen when it opens the node selector")
    Q_PROPERTY(bool testing READ testing NOTIFY testingChanged)
    Q_PROPERTY(int count READ count CONSTANT)

public:
    enum Role { NameRole = Qt::UserRole + 1, LatencyRole, GroupNowRole, ChosenRole };

    NodeSelectorState(Connection* connection, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool testing() const { return m_testing; }
    int count() const { return int(m_members.size()); }
    const QStringList& members() const { return m_members; }
    // The sheet's latency of a member; -1 when not measured or unreachable.
    int latencyOf(const QString& member) const;
    // The member a group row shows below its name; empty for nodes and unknown groups.
    QString groupNowOf(const QString& member) const;

    // The speed test button (ignored while a test runs).
    Q_INVOKABLE void speedTest();
    QCoro::Task<void> testAll();
    // The sheet has gone: answers still on their way are dropped.
    void close() { m_open = false; }

signals:
    // Any change of the state; the properties' own signals follow for the values that changed.
    void changed();
    void testingChanged();

private:
    PropertyNotifier m_notifier{this, &NodeSelectorState::changed};
    bool shown() const { return m_open && m_connection; }
    void refreshChosen();

    QPointer<Connection> m_connection;
    QStringList m_members;
    QHash<QString, std::optional<int>> m_latencies;
    QHash<QString, QString> m_groupNows;
    QString m_chosen;
    bool m_testing = false;
    bool m_open = true;
};
