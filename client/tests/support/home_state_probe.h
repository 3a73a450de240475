/*
 * Writes straight into the members of a HomePageState and of the selector and switches it owns, so
 * a case can begin mid-flow. Each helper touches its own few members and leaves the rest, so
 * several can be combined.
 */
#pragma once
// Sets the home state a case starts from, without the flows that would get it there.
#include "screens/dash/home/home_page_state.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

struct HomeStateProbe {
    // The fingerprint is given apart from the nodes, so a case can make the two disagree;
    // startFrom() derives one from the other. Leaving out nodes empties the list.
    static void set(HomePageState& home, bool connected, std::optional<QString> fingerprint,
                    const NodeList& nodes = {}) {
        home.m_connected = connected;
        home.m_appliedFingerprint = std::move(fingerprint);
        home.m_nodes = nodes;
    }
    // Connected or not, with these nodes applied.
    static void startFrom(HomePageState& home, bool connected, const NodeList& nodes = {}) {
        set(home, connected, HomePageState::fingerprintOf(nodes), nodes);
    }
    static void proxyOn(HomePageState& home, bool on) { home.switches()->m_systemProxy = on; }
    // Also ends the loading state; without a plan, planId keeps its default.
    static void subscribe(HomePageState& home, bool plan = true) {
        SubscribeData s;
        if (plan) s.planId = 1;
        home.m_subscribe = s;
        home.m_loading = false;
    }
    // Replaces all three values, so leaving out groupNows clears the earlier ones.
    static void selector(HomePageState& home, QStringList members, std::optional<QString> selected,
                         QHash<QString, QString> groupNows = {}) {
        HomeSelector& selector = *home.selector();
        selector.m_selectorMembers = std::move(members);
        selector.m_selectedNode = std::move(selected);
        selector.m_groupNows = std::move(groupNows);
    }
    // No value still stores an entry for the member.
    static void latency(HomePageState& home, const QString& member, std::optional<int> ms) {
        home.selector()->m_latencies.insert(member, ms);
    }
    static void bumpEpoch(HomePageState& home) { home.selector()->endLoops(); }
    static void engine(HomePageState& home, bool starting, std::optional<QString> failure, bool polling) {
        home.m_starting = starting;
        home.m_engineFailure = std::move(failure);
        HomeSelector& selector = *home.selector();
        // One above the current epoch, so polling at epoch 0 gives 1 and stays distinct from the 0
        // that means not polling.
        selector.m_pollingEpoch = polling ? selector.m_selectorEpoch + 1 : 0;
    }
};
