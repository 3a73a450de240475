// The application's wiring of the engine: the Clash API is asked where the lifecycle put
// the current core, and the engine reaches nothing before the wiring is installed.
#include "shell/engine_wiring.h"
#include "services/singbox/engine_links.h"
#include "services/singbox/singbox_clash_api.h"
#include "services/singbox/singbox_service.h"
#include "support/task_wait.h"

#include <gtest/gtest.h>

namespace {

TEST(EngineWiring, ClashApiFollowsTheLifecycleAndUnwiredReachesNothing) {
    engine_links::setLinks(nullptr);
    SingboxClashApi::setAddressSource({});
    EXPECT_THROW(task_wait::run(engine_links::links().channelIsRunning()), engine_links::NotImplementedError);
    EXPECT_TRUE(task_wait::run(engine_links::links().loadRoutingRulesForConfig()).empty());

    SingboxService core;
    engine_wiring::install(core);
    const QString before = core.clashApiAddress;
    core.clashApiAddress = QStringLiteral("127.0.0.1:12443");
    EXPECT_EQ(SingboxClashApi::address(), QStringLiteral("127.0.0.1:12443"));
    core.clashApiAddress = before;
    EXPECT_EQ(SingboxClashApi::address(), before);

    engine_links::setLinks(nullptr);
    SingboxClashApi::setAddressSource({});
}

}  // namespace
