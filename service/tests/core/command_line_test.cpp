/*
 * Checks how an argument list becomes an action and which service names are accepted. The decision
 * tests send each list through ParseCommandLine and then DecideAction, so a failure may lie in
 * either; the parser test looks at the parsed fields alone. Names are tested both directly and
 * through a console command, which ties the name rules to the action taken. The tests share no
 * state and carry out no command: they compare decisions, parsed fields and the texts shown to the
 * user.
 */
#include "core/command_line.h"
#include "core/http_request.h"

#include <gtest/gtest.h>

namespace {

using ostrel::Action;

// Copies the literals into owned strings. Each literal ends at its first NUL, so an argument
// holding one must be built with an explicit length instead.
std::vector<std::u16string> Args(std::initializer_list<const char16_t*> list) {
    std::vector<std::u16string> out;
    for (auto* a : list) out.emplace_back(a);
    return out;
}

// The rows also fix which complaint comes first. Without a name, or with an empty one, even "run"
// ends in the usage text. A trailing "--core" with no value counts as no core given, so install
// asks for it. An empty first argument takes the command's place, so the "run" after it is not
// used.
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

// The length limit counts UTF-16 units: 200 copies of U+4E2D pass although they take 600 bytes in
// UTF-8. Device names are refused as whole names or before a dot, so "aux.json" fails while
// "COM10" and "con-ostrel" pass. The name with a NUL inside is built with length 3, or it would
// end after "a".
TEST(CommandLine, ServiceNames) {
    struct Case {
        std::u16string name;
        bool ok;
    } cases[] = {
        {u"tovra-ostrel", true},
        {u"A.b_c-9", true},
        // What a renamed or white-label program makes of its file name.
        {u"my vpn-ostrel", true},
        {u"tovra (1)-ostrel", true},
        {u"tovra [beta] {2}-ostrel", true},
        {u"\u4E2D-ostrel", true},
        {u"\u4E2D", true},
        {u"\u7F51\u7EDC\u52A0\u901F\u5668-ostrel", true},
        {u"\U0001F680 rocket-ostrel", true},
        {u"caf\u00E9 & co, l'appli #1 +=-ostrel", true},
        {u" leading blank", true},
        {std::u16string(200, u'a'), true},
        {std::u16string(100, u'\u4E2D'), true},
        {std::u16string(201, u'a'), false},
        {u"", false},
        {u".", false},
        {u"..", false},
        // Windows drops trailing dots and blanks: "..." would be ProgramData itself, "x." the
        // folder of "x".
        {u"...", false},
        {u"x.", false},
        {u"x ", false},
        {u"x. ", false},
        {u"x.y", true},
        {u".x", true},
        // Device names, whatever their case and extension.
        {u"CON", false},
        {u"nul", false},
        {u"COM1", false},
        {u"lpt9", false},
        {u"aux.json", false},
        {u"Prn.x.y", false},
        {u"com\u00B9", false},
        {u"CONIN$", false},
        {u"CONX", true},
        {u"COM10", true},
        {u"con-ostrel", true},
        {u"nul ostrel", true},
        // What a file name may not hold, and "%", which the service manager expands.
        {u"a\\b", false},
        {u"a/b", false},
        {u"..\\..\\x", false},
        {u"a\"b", false},
        {u"C:x", false},
        {u"a*b", false},
        {u"a?b", false},
        {u"a<b", false},
        {u"a>b", false},
        {u"a|b", false},
        {u"a%PATH%", false},
        {u"a\tb", false},
        {u"a\nb", false},
        {std::u16string(u"a\0b", 3), false},
        {u"a\u001Fb", false},
        // A lone half of a surrogate pair.
        {std::u16string{u'a', char16_t(0xD83D), u'b'}, false},
        {std::u16string{u'a', char16_t(0xDE80)}, false},
    };
    for (const auto& c : cases) {
        const std::string shown = ostrel::Utf16ToUtf8(c.name);
        EXPECT_EQ(ostrel::IsValidServiceName(c.name), c.ok) << shown;
        // Any command with a refused name ends before anything is created: a missing name with
        // the usage text, any other with the name's own message.
        const Action a = ostrel::DecideAction(ostrel::ParseCommandLine({u"console", u"--name", c.name}));
        const Action refused = c.name.empty() ? Action::PrintUsage : Action::InvalidName;
        // Compares both ways: a refused name must give the expected refusal, and an accepted one
        // must give some other action.
        EXPECT_EQ(a == refused, !c.ok) << shown;
        if (!c.ok) {
            EXPECT_FALSE(ostrel::CreatesDataDirectory(a));
        }
    }
    // The 200 in this text repeats the limit checked above, so the two have to change together.
    EXPECT_EQ(ostrel::InvalidNameText(u"a|b"),
              "invalid service name 'a|b': use 1 to 200 characters that a folder name may hold, none of "
              "\\ / : * ? \" < > | %, no control character, not ending in '.' or a blank and not a device name "
              "(CON, NUL, AUX, PRN, COM1-9, LPT1-9)\n");
}

// "--Core" is not "--core": it is skipped like other dash arguments, and its "c2" is left as a
// plain word. The command stays "install" because that word came first.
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
