#pragma once
// Sets the connection state a case starts from, without the flows that would get it there.
#include "connection/connection.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

struct ConnectionProbe {
    // Open for a session, loading, with none of the opening's flows: the case drives them.
    static void opened(Connection& connection) {
        connection.m_opened = true;
        connection.m_phase = Connection::Phase::loading;
        emit connection.changed();
    }
    static void set(Connection& connection, bool connected, std::optional<QString> fingerprint,
                    const NodeList& nodes = {}) {
        connection.m_opened = true;
        connection.m_phase = connected ? Connection::Phase::connected : Connection::Phase::idle;
        connection.m_phaseReason.reset();
        connection.m_subscription.appliedFingerprint = std::move(fingerprint);
        connection.m_subscription.nodes = std::make_shared<const NodeList>(nodes);
        emit connection.changed();
    }
    // Connected or not, with these nodes applied.
    static void startFrom(Connection& connection, bool connected, const NodeList& nodes = {}) {
        set(connection, connected, Connection::fingerprintOf(nodes), nodes);
    }
    static void proxyOn(Connection& connection, bool on) { connection.m_switches.systemProxy = on; }
    // The running core is a TUN core.
    static void tunOn(Connection& connection, bool on) { connection.m_switches.tunCore = on; }
    static void subscribe(Connection& connection, bool plan = true) {
        SubscribeData s;
        if (plan) s.planId = 1;
        connection.m_subscription.subscribe = s;
        if (connection.m_phase == Connection::Phase::loading) connection.m_phase = Connection::Phase::idle;
    }
    static void selector(Connection& connection, QStringList members, std::optional<QString> selected,
                         QHash<QString, QString> groupNows = {}) {
        connection.m_selection.members = std::move(members);
        connection.m_selection.selectedNode = std::move(selected);
        connection.m_selection.groupNows = std::move(groupNows);
        emit connection.changed();
    }
    static void latency(Connection& connection, const QString& member, std::optional<int> ms) {
        connection.m_selection.latencies.insert(member, ms);
    }
    static void bumpEpoch(Connection& connection) { connection.endLoops(); }
    // A start under way, or the reason no core runs (with the connection not connected).
    static void engine(Connection& connection, bool starting, std::optional<QString> failure, bool polling) {
        if (starting) connection.m_phase = Connection::Phase::starting;
        else if (failure) connection.m_phase = Connection::Phase::failed;
        connection.m_phaseReason = failure;
        connection.m_selection.pollingEpoch = polling ? connection.m_selectorEpoch + 1 : 0;
        emit connection.changed();
    }
    static void loading(Connection& connection) {
        connection.m_phase = Connection::Phase::loading;
        emit connection.changed();
    }
};
