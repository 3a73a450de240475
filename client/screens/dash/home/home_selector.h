#pragma once
// The selector group of the running core as the home screen knows it: the members, the one
// chosen, their latencies and the members groups use, with the polling after every start that
// fills them and the tray's copy of it all. Part of the home state, which owns it.
#include "components/property_notifier.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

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

    int selectorEpoch() const { return m_selectorEpoch; }
    const std::optional<QString>& selectedNode() const { return m_selectedNode; }
    bool hasSelectedNode() const { return m_selectedNode.has_value(); }
    QString selectedNodeText() const { return m_selectedNode.value_or(QString()); }
    QStringList selectorMembers() const { return m_selectorMembers; }
    const QHash<QString, std::optional<int>>& latencies() const { return m_latencies; }
    const QHash<QString, QString>& groupNows() const { return m_groupNows; }
    bool latencyLoading() const { return m_latencyLoading; }
    bool selectorPolling() const { return m_pollingEpoch != 0; }
    // The last known delay of a member in ms; -1 when not measured or unreachable.
    Q_INVOKABLE int latencyOf(const QString& member) const;
    // The member a group currently uses; empty when unknown.
    Q_INVOKABLE QString groupNowOf(const QString& member) const { return m_groupNows.value(member); }

    // The members and the one chosen, as the core's selector gave them.
    void setSelection(QStringList members, std::optional<QString> selected);
    // The choice shown before the selector answers (the saved one at creation).
    void showSaved(const QString& member);
    // Delays measured outside the polling (the node selector's speed test).
    void setLatencies(const QHash<QString, std::optional<int>>& latencies);
    // Groups' members in use measured outside the polling; groups not named keep theirs.
    void mergeGroupNows(const QHash<QString, QString>& groupNows);
    // The core behind every loop now running has gone or is being replaced: they all end.
    void endLoops() { ++m_selectorEpoch; }

    // Polling after every start, node choice, latencies, the tray.
    QCoro::Task<void> fetchSelectorInfo();
    QCoro::Task<void> fetchCachedLatencies(QStringList members, int epoch);
    QCoro::Task<void> fetchGroupNows(int epoch);
    static bool isGroupTag(const QString& member);
    QCoro::Task<void> onNodeSelected(QString member);
    void syncTrayState();
    QCoro::Task<void> showNodeSelector();
    // The tray switched the core itself.
    void onTrayNodeSwitched(const QString& member);

signals:
    // Any change of the state; the properties' own signals follow for the values that changed.
    void changed();
    void latencyLoadingChanged();

private:
    PropertyNotifier m_notifier{this, &HomeSelector::changed};
    friend struct HomeStateProbe;  // tests set the state a case starts from

    HomePageState* m_home;
    int m_selectorEpoch = 0;
    std::optional<QString> m_selectedNode;
    QStringList m_selectorMembers;
    QHash<QString, std::optional<int>> m_latencies;
    QHash<QString, QString> m_groupNows;
    bool m_latencyLoading = false;
    // The epoch of the selector polling that runs, 0 when none does.
    int m_pollingEpoch = 0;
    int m_latencyPass = 0;
};
