#pragma once
// The selector group as the home screen shows it: the members, the one chosen, their
// latencies and the members groups use, all read from the connection, and the node selector
// the node card opens. Part of the home state, which owns it.
#include "components/property_notifier.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

class Connection;
class HomePageState;

class HomeSelector : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the home state")
    Q_PROPERTY(bool hasSelectedNode READ hasSelectedNode NOTIFY changed)
    Q_PROPERTY(QString selectedNode READ selectedNodeText NOTIFY changed)
    Q_PROPERTY(QStringList selectorMembers READ selectorMembers NOTIFY changed)
    Q_PROPERTY(bool latencyLoading READ latencyLoading NOTIFY latencyLoadingChanged)
    // The selector polling after a start still runs (it gives up after its attempts).
    Q_PROPERTY(bool selectorPolling READ selectorPolling NOTIFY changed)

public:
    explicit HomeSelector(HomePageState* home);

    // The node card's tap: the node selector, once the selector has answered.
    Q_INVOKABLE void nodeCardTapped();

    bool hasSelectedNode() const;
    QString selectedNodeText() const;
    QStringList selectorMembers() const;
    bool latencyLoading() const;
    bool selectorPolling() const;
    // The last known delay of a member in ms; -1 when not measured or unreachable.
    Q_INVOKABLE int latencyOf(const QString& member) const;
    // The member a group currently uses; empty when unknown.
    Q_INVOKABLE QString groupNowOf(const QString& member) const;

    QCoro::Task<void> showNodeSelector();

signals:
    // Any change of the state; the properties' own signals follow for the values that changed.
    void changed();
    void latencyLoadingChanged();

private:
    PropertyNotifier m_notifier{this, &HomeSelector::changed};

    Connection& m_connection;
};
