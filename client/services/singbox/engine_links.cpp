#include "services/singbox/engine_links.h"

#include "services/singbox/singbox_binary.h"

namespace engine_links {
namespace {

// Until the application installs its wiring, the engine reaches nothing: channel calls fail
// as on a platform without the native layer, and there are no stored rules or proxies.
class Unwired final : public EngineLinks {
public:
    QCoro::Task<QVariant> channelStart(QVariantMap) override { throw NotImplementedError(QStringLiteral("start")); }
    QCoro::Task<void> channelStop() override { throw NotImplementedError(QStringLiteral("stop")); }
    QCoro::Task<QVariant> channelIsRunning() override { throw NotImplementedError(QStringLiteral("isRunning")); }
    QCoro::Task<void> channelQuitting() override { throw NotImplementedError(QStringLiteral("quitting")); }
    QCoro::Task<QString> resolveRunnableBinaryPath() override {
        throw NotImplementedError(QStringLiteral("resolveRunnableBinaryPath"));
    }
    QCoro::Task<void> ensureBinaryFromAssetsIfMissing(bool) override { co_return; }
    QCoro::Task<JsonList> loadRoutingRulesForConfig() override { co_return JsonList{}; }
    QCoro::Task<JsonList> loadChainProxiesForConfig() override { co_return JsonList{}; }
    void startTrafficMonitor(std::function<void()>) override {}
    void stopTrafficMonitor() override {}
};

EngineLinks* g_links = nullptr;

}  // namespace

QStringList EngineLinks::usableRuleSets() { return SingboxBinary::usableRuleSets(); }

void EngineLinks::watchCoreExit(native_channel::NativeChannel::CoreExitHandler) {}

EngineLinks& links() {
    static Unwired unwired;
    return g_links ? *g_links : unwired;
}

void setLinks(EngineLinks* l) { g_links = l; }

}  // namespace engine_links
