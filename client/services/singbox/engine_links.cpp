#include "services/singbox/engine_links.h"

namespace engine_links {
namespace {

class Unlinked final : public EngineLinks {
public:
    QCoro::Task<QVariant> channelStart(QVariantMap) override { throw notImplemented("start"); }
    QCoro::Task<void> channelStop() override { throw notImplemented("stop"); }
    QCoro::Task<QVariant> channelIsRunning() override { throw notImplemented("isRunning"); }
    QCoro::Task<void> channelQuitting() override { throw notImplemented("quitting"); }
    QString resolveRunnableBinaryPath() override { return {}; }
    QCoro::Task<void> ensureBinaryFromAssetsIfMissing(bool) override { co_return; }
    NodeList loadRoutingRulesForConfig() override { return {}; }
    NodeList loadChainProxiesForConfig() override { return {}; }
    void startTrafficMonitor() override {}
    void stopTrafficMonitor() override {}

private:
    static NotImplementedError notImplemented(const char* op) {
        return NotImplementedError(std::string("no native implementation of ") + op);
    }
};

EngineLinks* g_links = nullptr;

}  // namespace

EngineLinks& links() {
    static Unlinked unlinked;
    return g_links ? *g_links : unlinked;
}

void setLinks(EngineLinks* l) { g_links = l; }

}  // namespace engine_links
