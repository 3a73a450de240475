// The Clash API and privileged-service half of the connection engine: plain forwarding to the
// services, shared by every engine (a test overrides only what it scripts).
#include "connection/connection_engine.h"
#include "platform/native_channel.h"
#include "services/singbox/singbox_clash_api.h"
#include "services/singbox/singbox_daemon.h"
#include <nlohmann/json.hpp>

namespace connection_engine {

// The named local stays in the coroutine frame until the awaited call ends, so a callee that takes
// it by reference can read it across suspensions. The other forwarders with arguments hold theirs
// the same way.
QCoro::Task<std::optional<nlohmann::ordered_json>> Engine::fetchGroupInfo(QString group) {
    const QString name = group;
    co_return co_await SingboxClashApi::fetchGroupInfo(name);
}

QCoro::Task<void> Engine::switchNode(QString member) {
    const QString name = member;
    co_await SingboxClashApi::switchNode(name);
}

// An empty result means no latency was obtained. The selector code passes 3000 ms when it tests a
// restored node and 5000 ms when it measures the whole member list.
QCoro::Task<std::optional<int>> Engine::measureLatency(QString member, std::chrono::milliseconds timeout) {
    const QString name = member;
    const std::chrono::milliseconds limit = timeout;
    co_return co_await SingboxClashApi::measureNodeLatencyViaClashApi(name, limit);
}

QCoro::Task<std::optional<int>> Engine::cachedLatency(QString member) {
    const QString name = member;
    co_return co_await SingboxClashApi::fetchNodeCachedLatency(name);
}

QCoro::Task<std::optional<QString>> Engine::groupNow(QString group) {
    const QString name = group;
    co_return co_await SingboxClashApi::fetchGroupNow(name);
}

QCoro::Task<void> Engine::setClashMode(QString mode) {
    const QString wanted = mode;
    co_await SingboxClashApi::setClashMode(wanted);
}

QCoro::Task<std::optional<nlohmann::ordered_json>> Engine::fetchClashConfig() {
    co_return co_await SingboxClashApi::fetchClashConfig();
}

QCoro::Task<bool> Engine::tunStartPossible() {
    const QString method = QStringLiteral("tunAvailable");
    const QVariantMap none;
    try {
        const QVariant answer = co_await native_channel::channel().invokeMethod(method, none);
        // Only an explicit boolean false means no. A true, an invalid QVariant or a value of
        // another type, even the string "false", gives true.
        co_return !(answer.typeId() == QMetaType::Bool && !answer.toBool());
    } catch (const native_channel::NotImplementedError&) {
        // Only a missing native method is turned into an answer here; another exception from the
        // channel goes on to the caller.
        co_return true;
    }
}

QCoro::Task<bool> Engine::daemonAvailable() {
    const bool force = false;
    co_return co_await SingboxDaemon::isAvailable(force);
}

QCoro::Task<void> Engine::installDaemon() { co_await SingboxDaemon::install(); }

}  // namespace connection_engine
