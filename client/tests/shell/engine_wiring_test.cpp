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

    // The address is the engine's own, read whenever it is asked for.
    SingboxService::Options options;
    options.clashApiPortBase = 12443;
    {
        SingboxService core(options);
        engine_wiring::install(core);
        EXPECT_EQ(SingboxClashApi::address(), QStringLiteral("127.0.0.1:12443"));
    }
    EXPECT_EQ(SingboxClashApi::address(), QString()) << "an engine that is gone names none";

    engine_links::setLinks(nullptr);
    SingboxClashApi::setAddressSource({});
}

}  // namespace
