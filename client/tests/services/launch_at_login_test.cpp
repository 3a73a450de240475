/*
 * Runs the launch-at-login service against a fake native channel, so no real login entry is read
 * or changed. One test feeds argument lists to detect() and reads the result from a static flag;
 * the others script the channel's answers or errors and check what isEnabled() and setEnabled()
 * make of them. The channel has to be scripted before the call that uses it.
 */
#include "services/launch_at_login.h"

#include "config.h"
#include "support/await.h"
#include "support/fake_native_channel.h"

#include <gtest/gtest.h>

using test_support::await;

TEST(LaunchAtLogin, DetectsOnlyTheExactArgument) {
    const struct {
        QStringList args;
        bool launched;
    } cases[] = {
        {{"tovra", "--autostart"}, true},
        {{"tovra", "--AUTOSTART"}, false},
        {{"tovra", "--autostart=1"}, false},
        {{"tovra"}, false},
    };
    for (const auto& c : cases) {
        // The flag is static and outlives a round, so it is cleared first: the true of the first
        // case must not pass for a result of the second.
        LaunchAtLogin::launchedAtLogin = false;
        await(LaunchAtLogin::detect(c.args));
        EXPECT_EQ(LaunchAtLogin::launchedAtLogin, c.launched) << c.args.join(' ').toStdString();
    }
    LaunchAtLogin::launchedAtLogin = false;
}

TEST(LaunchAtLogin, ReadsAndChangesTheEntryUnderTheTitle) {
    ScopedNativeChannel channel;
    const QString name = config::config().value(QStringLiteral("title"), QStringLiteral("Mireth"));
    channel->answer(QStringLiteral("getLaunchAtLogin"), true);
    channel->answer(QStringLiteral("setLaunchAtLogin"), QVariant());
    EXPECT_TRUE(await(LaunchAtLogin::isEnabled()));
    await(LaunchAtLogin::setEnabled(false));
    ASSERT_EQ(channel->calls.size(), 2u);
    EXPECT_EQ(channel->calls[0].second, (QVariantMap{{"name", name}}));
    EXPECT_EQ(channel->calls[1].second, (QVariantMap{{"name", name}, {"enabled", false}}));

    // No answer counts as off; a failing query is off too.
    channel->answer(QStringLiteral("getLaunchAtLogin"), QVariant());
    EXPECT_FALSE(await(LaunchAtLogin::isEnabled()));
    // The query turns this exception into false, whereas a failed set passes it on to the caller.
    channel->handlers[QStringLiteral("getLaunchAtLogin")] = [](const QVariantMap&) -> QVariant {
        throw native_channel::PlatformError(QStringLiteral("E"), QStringLiteral("registry locked"));
    };
    EXPECT_FALSE(await(LaunchAtLogin::isEnabled()));
}

TEST(LaunchAtLogin, ASetFailureCarriesThePlatformMessageOrCode) {
    ScopedNativeChannel channel;
    const auto failWith = [&](native_channel::PlatformError error) {
        // The handler stays in the channel after failWith returns, so it holds its own copy of the
        // error.
        channel->handlers[QStringLiteral("setLaunchAtLogin")] = [error](const QVariantMap&) -> QVariant {
            throw error;
        };
        try {
            await(LaunchAtLogin::setEnabled(true));
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("<no failure>");
    };
    EXPECT_EQ(failWith({QStringLiteral("ACCESS"), QStringLiteral("Access is denied")}), "Access is denied");
    EXPECT_EQ(failWith({QStringLiteral("ACCESS")}), "ACCESS");
}
