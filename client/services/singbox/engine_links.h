#pragma once
// What the core lifecycle needs from its neighbours in the engine: the native platform
// channel's core operations, the core executable's location, the stored routing rules and
// chain proxies, and the traffic monitor. One small seam, so the lifecycle is driven end to
// end against the core stand-in and the pieces beside it are swapped in as one.
#include "services/singbox/node_record.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <stdexcept>

namespace engine_links {

// An error of the native platform channel: a code, an optional message, optional details.
class ChannelError : public std::runtime_error {
public:
    ChannelError(QString code, QString message = {}, QString details = {})
        : std::runtime_error((code + ": " + message).toStdString()),
          code(std::move(code)),
          message(std::move(message)),
          details(std::move(details)) {}
    QString code;
    QString message;
    QString details;
};

// The platform has no implementation of a channel operation.
class NotImplementedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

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

    virtual QString resolveRunnableBinaryPath() = 0;
    virtual QCoro::Task<void> ensureBinaryFromAssetsIfMissing(bool force) = 0;

    virtual NodeList loadRoutingRulesForConfig() = 0;
    virtual NodeList loadChainProxiesForConfig() = 0;

    virtual void startTrafficMonitor() = 0;
    virtual void stopTrafficMonitor() = 0;
};

// The installed links; without any, every channel operation fails as not implemented.
EngineLinks& links();
void setLinks(EngineLinks* links);

}  // namespace engine_links
