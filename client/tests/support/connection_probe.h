#pragma once
// Sets the connection state a case starts from, without the flows that would get it there.
#include "connection/connection.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

struct ConnectionProbe {
    static void set(Connection& connection, bool connected, std::optional<QString> fingerprint,
                    const NodeList& nodes = {}) {
        connection.m_connected = connected;
        connection.m_appliedFingerprint = std::move(fingerprint);
        connection.m_nodes = nodes;
        emit connection.changed();
    }
    // Connected or not, with these nodes applied.
    static void startFrom(Connection& connection, bool connected, const NodeList& nodes = {}) {
        set(connection, connected, Connection::fingerprintOf(nodes), nodes);
    }
    static void proxyOn(Connection& connection, bool on) { connection.m_systemProxy = on; }
    static void subscribe(Connection& connection, bool plan = true) {
        SubscribeData s;
        if (plan) s.planId = 1;
        connection.m_subscribe = s;
        connection.m_loading = false;
    }
    static void selector(Connection& connection, QStringList members, std::optional<QString> selected,
                         QHash<QString, QString> groupNows = {}) {
        connection.m_selectorMembers = std::move(members);
        connection.m_selectedNode = std::move(selected);
        connection.m_groupNows = std::move(groupNows);
        emit connection.changed();
    }
    static void latency(Connection& connection, const QString& member, std::optional<int> ms) {
        connection.m_latencies.insert(member, ms);
    }
    static void bumpEpoch(Connection& connection) { connection.endLoops(); }
    static void engine(Connection& connection, bool starting, std::optional<QString> failure, bool polling) {
        connection.m_starting = starting;
        connection.m_engineFailure = std::move(failure);
        connection.m_pollingEpoch = polling ? connection.m_selectorEpoch + 1 : 0;
        emit connection.changed();
    }
};
