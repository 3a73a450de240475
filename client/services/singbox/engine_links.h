#pragma once
// What the core lifecycle needs from its neighbours in the engine: the native platform
// channel's core operations, the core executable's location, the stored routing rules and
// chain proxies, and the traffic monitor. One small seam, so the lifecycle is driven end to
// end against the core stand-in and the pieces beside it are swapped in as one.
#include "models/json_list.h"
#include "platform/native_channel.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <functional>

namespace engine_links {

// Channel failures are the native channel's own: a code, an optional message, optional
// details; a method the platform lacks fails as not implemented.
using ChannelError = native_channel::PlatformError;
using NotImplementedError = native_channel::NotImplementedError;

class EngineLinks {
public:
    virtual ~EngineLinks() = default;

    // Channel "start": true once the core runs.
    virtual QCoro::Task<QVariant> channelStart(QVariantMap arguments) = 0;
    // Channel "stop": completes once the core it started has ended.
    virtual QCoro::Task<void> channelStop() = 0;
    // Channel "isRunning": absent counts as false.
    virtual QCoro::Task<QVariant> channelIsRunning() = 0;
    // Channel "quitting": told first when the client exits.
    virtual QCoro::Task<void> channelQuitting() = 0;
    // Whom the channel tells, on the event loop and with the exit code, of a core that
    // "start" started and that ended without a "stop". Links that cannot watch their core
    // never tell.
    virtual void watchCoreExit(native_channel::NativeChannel::CoreExitHandler handler);

    virtual QCoro::Task<QString> resolveRunnableBinaryPath() = 0;
    virtual QCoro::Task<void> ensureBinaryFromAssetsIfMissing(bool force) = 0;

    // The rule sets the core can load from the data folder now ("geoip-cn", "geosite-cn").
    virtual QStringList usableRuleSets();

    virtual QCoro::Task<JsonList> loadRoutingRulesForConfig() = 0;
    virtual QCoro::Task<JsonList> loadChainProxiesForConfig() = 0;

    // streamEnded: told when the stream ends by itself (a stop never tells).
    virtual void startTrafficMonitor(std::function<void()> streamEnded) = 0;
    virtual void stopTrafficMonitor() = 0;
};

// The installed links: the application installs the engine's own pieces at start (tests
// install theirs); before that nothing is reached.
EngineLinks& links();
void setLinks(EngineLinks* links);

}  // namespace engine_links
