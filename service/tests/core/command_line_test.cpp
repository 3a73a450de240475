#include "core/command_line.h"

#include <gtest/gtest.h>

namespace {

using ostrel::Action;

std::vector<std::u16string> Args(std::initializer_list<const char16_t*> list) {
    std::vector<std::u16string> out;
    for (auto* a : list) out.emplace_back(a);
    return out;
}

TEST(CommandLine, Decisions) {
    struct Case {
        const char* name;
        std::vector<std::u16string> args;
        Action expected;
    } cases[] = {
        {"no arguments", Args({}), Action::PrintUsage},
        {"run without --name", Args({u"run"}), Action::PrintUsage},
        {"empty --name", Args({u"run", u"--name", u""}), Action::PrintUsage},
        {"name but no command", Args({u"--name", u"x"}), Action::PrintUsage},
        {"last option without value", Args({u"--name", u"x", u"install", u"--core"}), Action::InstallNeedsCore},
        {"install with core", Args({u"install", u"--name", u"x", u"--core", u"C:\\a\\sing-box.exe"}), Action::Install},
        {"capital Install is unknown", Args({u"Install", u"--name", u"x"}), Action::UnknownCommand},
        {"first command wins", Args({u"console", u"--name", u"x", u"run"}), Action::Console},
        {"uninstall", Args({u"uninstall", u"--name", u"x"}), Action::Uninstall},
        {"run", Args({u"--name", u"x", u"run"}), Action::Run},
        {"other dash arguments are ignored", Args({u"-v", u"--verbose", u"run", u"--name", u"x"}), Action::Run},
        {"unknown word", Args({u"start", u"--name", u"x"}), Action::UnknownCommand},
        {"empty argument makes no command", Args({u"", u"run", u"--name", u"x"}), Action::PrintUsage},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ostrel::DecideAction(ostrel::ParseCommandLine(c.args)), c.expected) << c.name;
    }
}

TEST(CommandLine, ServiceNames) {
    struct Case {
        std::u16string name;
        bool ok;
    } cases[] = {
        {u"tovra-ostrel", true},
        {u"A.b_c-9", true},
        {std::u16string(64, u'a'), true},
        {std::u16string(65, u'a'), false},
        {u"", false},
        {u".", false},
        {u"..", false},
        // Windows drops trailing dots: "..." would be ProgramData itself, "x." the folder of "x".
        {u"...", false},
        {u"x.", false},
        {u"x.y", true},
        {u".x", true},
        // Device names, whatever their case and extension.
        {u"CON", false},
        {u"nul", false},
        {u"COM1", false},
        {u"lpt9", false},
        {u"aux.json", false},
        {u"Prn.x.y", false},
        {u"CONX", true},
        {u"COM10", true},
        {u"con-ostrel", true},
        {u"a\\b", false},
        {u"a/b", false},
        {u"..\\..\\x", false},
        {u"a b", false},
        {u"a\"b", false},
        {u"C:x", false},
        {u"a%PATH%", false},
        {u"\u4E2D", false},
        {u"a\tb", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ostrel::IsValidServiceName(c.name), c.ok) << std::string(c.name.begin(), c.name.end());
        // Any command with a refused name ends before anything is created: a missing name with
        // the usage text, any other with the name's own message.
        const Action a = ostrel::DecideAction(ostrel::ParseCommandLine({u"console", u"--name", c.name}));
        const Action refused = c.name.empty() ? Action::PrintUsage : Action::InvalidName;
        EXPECT_EQ(a == refused, !c.ok) << std::string(c.name.begin(), c.name.end());
        if (!c.ok) {
            EXPECT_FALSE(ostrel::CreatesDataDirectory(a));
        }
    }
}

TEST(CommandLine, LastValueWinsAndOptionsAreExact) {
    auto cl = ostrel::ParseCommandLine(
        Args({u"install", u"--name", u"a", u"--name", u"b", u"--core", u"c1", u"--gui", u"g", u"--Core", u"c2"}));
    EXPECT_EQ(cl.name, u"b");
    EXPECT_EQ(cl.core, u"c1");
    EXPECT_EQ(cl.gui, u"g");
    EXPECT_EQ(cl.command, u"install");
    // An option's value is never taken as the command.
    cl = ostrel::ParseCommandLine(Args({u"--name", u"console", u"run"}));
    EXPECT_EQ(cl.name, u"console");
    EXPECT_EQ(cl.command, u"run");
}

TEST(CommandLine, OnlyTheArgumentErrorsSkipTheDataDirectory) {
    EXPECT_FALSE(ostrel::CreatesDataDirectory(Action::PrintUsage));
    EXPECT_FALSE(ostrel::CreatesDataDirectory(Action::InvalidName));
    EXPECT_TRUE(ostrel::CreatesDataDirectory(Action::UnknownCommand));
    EXPECT_TRUE(ostrel::CreatesDataDirectory(Action::InstallNeedsCore));
    EXPECT_STREQ(ostrel::kUsageText,
                 "usage: ostrel.exe <install|uninstall|run|console> --name <service-name> "
                 "[--core <sing-box.exe>] [--gui <app.exe>]\n");
}

}  // namespace
