#include "platform/system_proxy.h"

#include "support/fake_process_runner.h"
#include "support/task_wait.h"

#include <gtest/gtest.h>

namespace {

QStringList commands(const FakeProcessRunner& runner) {
    QStringList out;
    for (const auto& c : runner.calls) out << c.program + " " + c.arguments.join(' ');
    return out;
}

TEST(GsettingsProxy, SetsAndClearsTheDesktopProxy) {
    FakeProcessRunner runner;
    auto& proxy = system_proxy::facility();
    task_wait::run(proxy.setHttpProxy("127.0.0.1", 12450));
    task_wait::run(proxy.clear());
    EXPECT_EQ(commands(runner), QStringList({"gsettings set org.gnome.system.proxy.http host 127.0.0.1",
                                             "gsettings set org.gnome.system.proxy.http port 12450",
                                             "gsettings set org.gnome.system.proxy.https host 127.0.0.1",
                                             "gsettings set org.gnome.system.proxy.https port 12450",
                                             "gsettings set org.gnome.system.proxy mode manual",
                                             "gsettings set org.gnome.system.proxy mode none"}));
}

TEST(GsettingsProxy, NoGsettingsIsNothingToDoButAFailureIsReported) {
    {
        FakeProcessRunner runner;
        runner.fallback = {};
        runner.responder = [](const process_runner::ProcessSpec&) -> FakeProcessRunner::Answer {
            return FakeProcessRunner::StartFailure{};
        };
        EXPECT_EQ(task_wait::failureOf(system_proxy::facility().setHttpProxy("127.0.0.1", 1)), "<no failure>");
        EXPECT_EQ(runner.calls.size(), 1u);
    }
    FakeProcessRunner runner;
    runner.answers = {FakeProcessRunner::result(1, {}, "No such schema\n")};
    EXPECT_EQ(task_wait::failureOf(system_proxy::facility().clear()),
              "gsettings set org.gnome.system.proxy mode failed: No such schema");
}

}  // namespace
