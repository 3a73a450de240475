#include "platform/linux/linux_native_channel.h"
#include "platform/app_logger.h"
#include "support/await.h"
#include "support/small_file_system.h"
#include "support/standin_core.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QCoro/QCoroTask>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <unistd.h>

using native_channel::LinuxChannelOptions;
using native_channel::LinuxNativeChannel;
using namespace test_support;

namespace {

// Turns the asynchronous call into a plain one: it returns the result once the task is done, and
// an error of the channel comes out as an exception that a test can catch.
QVariant call(LinuxNativeChannel& channel, const QString& method, QVariantMap args = {}) {
    return await(channel.invokeMethod(method, args));
}

// Tests that need another program insert binaryPath again, which replaces the value set here.
QVariantMap startArgs(const QString& config) {
    return {{QStringLiteral("binaryPath"), standinCorePath()}, {QStringLiteral("configPath"), config}};
}

bool journalHas(const QString& path, const std::string& event) {
    // A journal line without an event counts as an empty name and so matches nothing that is asked
    // for.
    for (const auto& line : readJournal(path))
        if (line.value("event", "") == event) return true;
    return false;
}

}  // namespace

TEST(LinuxNativeChannel, StartsAndStopsTheCoreGracefully) {
    StandinConfig config(QStringLiteral("s"));
    LinuxNativeChannel channel;
    EXPECT_FALSE(call(channel, QStringLiteral("isRunning")).toBool());
    EXPECT_EQ(call(channel, QStringLiteral("start"), startArgs(config.write())), QVariant(true));
    // The start returning true does not yet mean that the core listens. Only after it has answered
    // here does the silent port after the stop prove anything.
    EXPECT_TRUE(waitUntil([&] { return portAnswers(config.apiPort); }));
    EXPECT_TRUE(call(channel, QStringLiteral("isRunning")).toBool());

    call(channel, QStringLiteral("stop"));
    EXPECT_FALSE(call(channel, QStringLiteral("isRunning")).toBool());
    // Asked once, without a wait: stop has to return only when the core is gone.
    EXPECT_FALSE(portAnswers(config.apiPort));
    // The core saw SIGINT and ended on its own.
    EXPECT_TRUE(journalHas(config.journalPath(), "stop"));
    const auto journal = readJournal(config.journalPath());
    // front() on an empty list would be undefined, so a missing journal ends the test here.
    ASSERT_FALSE(journal.empty());
    // argv[0] is the program itself, so the arguments begin at 1.
    EXPECT_EQ(journal.front()["argv"][1], "run");
    EXPECT_EQ(journal.front()["argv"][2], "-c");
}

TEST(LinuxNativeChannel, KillsACoreThatIgnoresTheStopSignal) {
    StandinConfig config(QStringLiteral("s"));
    LinuxChannelOptions options;
    // Shortens the time that a core gets to end by itself, since this one uses all of it before it
    // is killed.
    options.stopGraceMs = 300;
    LinuxNativeChannel channel(options);
    call(channel, QStringLiteral("start"), startArgs(config.write({{"ignore_stop", true}})));
    ASSERT_TRUE(waitUntil([&] { return portAnswers(config.apiPort); }));
    call(channel, QStringLiteral("stop"));
    EXPECT_FALSE(call(channel, QStringLiteral("isRunning")).toBool());
    EXPECT_FALSE(portAnswers(config.apiPort));
    // SIGKILL can't be caught, so a killed core has no chance to write its stop line. The missing
    // line tells this end from a graceful one.
    EXPECT_FALSE(journalHas(config.journalPath(), "stop"));
}

// The process of ours that runs with this configuration (the core the channel started).
pid_t childRunning(const QString& config) {
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        // Folders of /proc with a number for a name are processes; the others are skipped.
        const pid_t pid = entry.toInt(&numeric);
        if (!numeric) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        // A process can end between the listing and the opening, so a file that won't open just
        // means going on to the next.
        if (!stat.open(QIODevice::ReadOnly) || !cmdline.open(QIODevice::ReadOnly)) continue;
        // "pid (name) state ppid ...": the name may hold blanks, so count from its end.
        const QByteArray fields = stat.readAll();
        // From "42 (a b) S 17 ..." this leaves "S 17 ...", so rest[0] is the state and rest[1] the
        // parent, 17. The last bracket is used because the name may contain brackets as well.
        const QList<QByteArray> rest = fields.mid(fields.lastIndexOf(')') + 2).split(' ');
        // The parent must be this process, which keeps out cores of other test runs. A process
        // that has ended but was not yet collected has an empty cmdline and no longer matches.
        if (rest.size() > 1 && rest[1].toInt() == ::getpid() && cmdline.readAll().contains(config.toUtf8())) return pid;
    }
    // 0 means that none was found. Passed to kill(), it would signal the caller's whole process
    // group, so the case that kills from outside relies on the port having answered first.
    return 0;
}

// Only a core that ends by itself is told, with its exit code (a signal in the shell's form,
// 128 + the signal); one that a stop, a new start or the layer's own end let go of never is.
TEST(LinuxNativeChannel, TellsOnlyOfACoreThatEndedByItself) {
    using Act = std::function<void(std::unique_ptr<LinuxNativeChannel>&, const QString& config)>;
    const Act nothing = [](auto&, const QString&) {};
    const struct {
        const char* what;
        nlohmann::ordered_json controls;
        Act act;
        // The code that the handler must receive, or no value where it must not be called at all.
        std::optional<int> told;
    } cases[] = {
        {"ends with its own code", {{"exit_after_ms", 300}, {"exit_code", 3}}, nothing, 3},
        {"killed from outside", nlohmann::ordered_json::object(),
         [](auto&, const QString& config) { ::kill(childRunning(config), SIGKILL); }, 128 + SIGKILL},
        {"stopped", nlohmann::ordered_json::object(),
         [](auto& channel, const QString&) { call(*channel, QStringLiteral("stop")); }, std::nullopt},
        {"ignores the stop and is killed by it",
         {{"ignore_stop", true}},
         [](auto& channel, const QString&) { call(*channel, QStringLiteral("stop")); },
         std::nullopt},
        {"replaced by a new start", nlohmann::ordered_json::object(),
         [](auto& channel, const QString& config) {
             // The second start runs while the first core is still up and has to replace it
             // without reporting its end. The stop then clears away the second core, which runs
             // with the same configuration and would otherwise keep childRunning from reaching 0.
             call(*channel, QStringLiteral("start"), startArgs(config));
             call(*channel, QStringLiteral("stop"));
         },
         std::nullopt},
        {"the layer goes", nlohmann::ordered_json::object(), [](auto& channel, const QString&) { channel.reset(); },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StandinConfig config(QStringLiteral("s"));
        LinuxChannelOptions options;
        options.stopGraceMs = 300;
        auto channel = std::make_unique<LinuxNativeChannel>(options);
        std::vector<int> told;
        // Collects each call instead of the last code, so that an end reported twice would show.
        channel->setCoreExitHandler([&told](int code) { told.push_back(code); });
        const QString path = config.write(c.controls);
        call(*channel, QStringLiteral("start"), startArgs(path));
        ASSERT_TRUE(waitUntil([&] { return portAnswers(config.apiPort); }));
        c.act(channel, path);
        if (c.told) {
            // The notice arrives through the event loop, so it is waited for. isRunning is asked
            // only after that, while the channel still exists in these cases.
            ASSERT_TRUE(waitUntil([&] { return !told.empty(); }));
            EXPECT_FALSE(call(*channel, QStringLiteral("isRunning")).toBool());
        }
        // Whatever was to come has come once the core is gone and its end was handled.
        ASSERT_TRUE(waitUntil([&] { return childRunning(path) == 0; }));
        // The process may be gone before the channel has handled its end. One more round of events
        // lets a wrongly sent notice arrive before the list is checked for being empty.
        QCoreApplication::processEvents();
        if (c.told) {
            EXPECT_EQ(told, std::vector<int>{*c.told});
        } else {
            // The message is only built when the check fails, and then the list has a first
            // element.
            EXPECT_TRUE(told.empty()) << told.front();
        }
    }
}

// The core prints what it connects to, subscription addresses and its own errors among it:
// every line goes through the client's log, masked there, and none reaches a console raw.
TEST(LinuxNativeChannel, CoreOutputGoesThroughTheLogMasked) {
    QTemporaryDir dir;
    const QString core = dir.filePath(QStringLiteral("core"));
    writeFile(core,
              "#!/bin/sh\n"
              "printf '\\033[36mINFO\\033[0m[0000] outbound/direct: "
              "https://panel.example/api/v1/client/subscribe?token=a1b2c3d4e5f6\\n'\n"
              "printf 'FATAL[0001] start service: cut short' >&2\n");
    // The script must be executable by its owner, or the start would be refused before it prints
    // anything.
    QFile::setPermissions(core, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The log is shared by the whole process. Lines from cores of earlier tests would spoil the
    // count of two.
    LogBuffer::instance().clear();
    LinuxNativeChannel channel;
    // This configuration file is never written; the script ignores its arguments.
    QVariantMap args = startArgs(dir.filePath(QStringLiteral("config.json")));
    args.insert(QStringLiteral("binaryPath"), core);
    call(channel, QStringLiteral("start"), args);
    const auto coreLines = [] {
        QStringList lines;
        // Only lines with the core's mark are taken, as the channel's own messages go into the
        // same log.
        for (const LogEntry& e : LogBuffer::instance().entries())
            if (e.message.contains(QStringLiteral("[Core] "))) lines << e.message;
        return lines;
    };
    // The second line has no line end: it is logged once the core has ended.
    ASSERT_TRUE(waitUntil([&] { return coreLines().size() == 2; })) << coreLines().join('|').toStdString();
    const QStringList lines = coreLines();
    // The script prints the level between colour codes, ESC[36mINFO ESC[0m, and the log must hold
    // plain "INFO[0000]". The host stays readable while the token in the query does not.
    EXPECT_TRUE(lines[0].contains(QStringLiteral("[Core] INFO[0000] outbound/direct: https://panel.example/")))
        << lines[0].toStdString();
    EXPECT_FALSE(lines[0].contains(QStringLiteral("a1b2c3d4e5f6"))) << lines[0].toStdString();
    EXPECT_FALSE(lines[0].contains(QChar(0x1B)));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("[Core] FATAL[0001] start service: cut short")))
        << lines[1].toStdString();
}

TEST(LinuxNativeChannel, RefusesTunWithoutRightsAndUnknownMethods) {
    LinuxChannelOptions options;
    // Replaces the real check, so the outcome does not depend on the rights of the user who runs
    // the tests.
    options.hasTunRights = [] { return false; };
    LinuxNativeChannel channel(options);
    // No such file exists. The error must still be the one about TUN, so the missing rights decide
    // and not the configuration.
    QVariantMap args = startArgs(QStringLiteral("/nonexistent.json"));
    args.insert(QStringLiteral("tunMode"), true);
    try {
        call(channel, QStringLiteral("start"), args);
        FAIL() << "TUN start without rights went through";
    } catch (const native_channel::PlatformError& e) {
        EXPECT_EQ(e.code(), QStringLiteral("TUN_UNAVAILABLE"));
        EXPECT_FALSE(e.message().isEmpty());
    }
    EXPECT_FALSE(call(channel, QStringLiteral("isRunning")).toBool());
    // An unknown method has an exception type of its own, so a caller can tell it from a platform
    // call that was tried and failed.
    EXPECT_THROW(call(channel, QStringLiteral("flyToTheMoon")), native_channel::NotImplementedError);
}

// A failed start names its kind in the error's code, whatever words the system chose: the
// engine re-imports a missing program and diagnoses an early exit by the code alone.
TEST(LinuxNativeChannel, AFailedStartNamesItsKind) {
    QTemporaryDir dir;
    const QString notExecutable = dir.filePath(QStringLiteral("core-no-exec"));
    writeFile(notExecutable, "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(notExecutable, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const struct {
        const char* what;
        QString binary;  // empty: the stand-in core
        nlohmann::ordered_json controls;
        const char* code;  // nullptr: the start succeeds
        // Only an early exit carries a detail, the core's exit code. In the other failures the
        // value stays invalid, and the comparison below requires that.
        QVariant details;
    } cases[] = {
        {"missing program", QStringLiteral("/nonexistent/core.exe"), {}, native_channel::kProgramMissing, {}},
        {"missing folder of the program",
         dir.filePath(QStringLiteral("gone/sing-box")),
         {},
         native_channel::kProgramMissing,
         {}},
        {"not executable", notExecutable, {}, native_channel::kStartRefused, {}},
        {"a folder, not a program", dir.path(), {}, native_channel::kStartRefused, {}},
        {"ends within the watch",
         {},
         {{"exit_after_ms", 0}, {"exit_code", 3}},
         native_channel::kEarlyExit,
         QVariant(3)},
        {"runs past the watch", {}, nlohmann::ordered_json::object(), nullptr, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StandinConfig config(QStringLiteral("s"));
        LinuxChannelOptions options;
        // The start watches the new core for this long. A core that ends at once falls inside the
        // time, while the last case lives through it and its start succeeds.
        options.earlyExitWatchMs = 1500;
        options.stopGraceMs = 300;
        LinuxNativeChannel channel(options);
        std::vector<int> told;
        channel.setCoreExitHandler([&told](int code) { told.push_back(code); });
        // Cases that never reach a core leave their controls null, but the configuration is
        // written from an object, so null becomes an empty one.
        QVariantMap args =
            startArgs(config.write(c.controls.is_null() ? nlohmann::ordered_json::object() : c.controls));
        if (!c.binary.isEmpty()) args.insert(QStringLiteral("binaryPath"), c.binary);
        // The error is copied out of the catch block so that its code, text and details can be
        // checked together with the channel's state. No value means that the start went through.
        std::optional<native_channel::PlatformError> failure;
        try {
            EXPECT_EQ(call(channel, QStringLiteral("start"), args), QVariant(true));
        } catch (const native_channel::PlatformError& e) {
            failure = e;
        }
        // The one case without a code must succeed; its core is stopped here and the failure
        // checks are skipped.
        if (!c.code) {
            EXPECT_FALSE(failure) << failure->message().toStdString();
            EXPECT_TRUE(call(channel, QStringLiteral("isRunning")).toBool());
            call(channel, QStringLiteral("stop"));
            continue;
        }
        ASSERT_TRUE(failure);
        // Compared as text. Comparing the pointers would say nothing about the code.
        EXPECT_EQ(failure->code(), QLatin1String(c.code));
        EXPECT_FALSE(failure->message().isEmpty());
        EXPECT_EQ(failure->details(), c.details);
        EXPECT_FALSE(call(channel, QStringLiteral("isRunning")).toBool());
        // The start told of the end itself: it is no news of a core that ran.
        QCoreApplication::processEvents();
        EXPECT_TRUE(told.empty());
    }
}

TEST(LinuxNativeChannel, InstallBinaryMakesTheCopyExecutable) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("core.exe"));
    writeFile(path, "binary");
    // Takes away the right to execute, so that the right found afterwards must come from
    // installBinary.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    LinuxNativeChannel channel;
    EXPECT_EQ(call(channel, QStringLiteral("installBinary"), {{QStringLiteral("path"), path}}), QVariant(true));
    EXPECT_TRUE(QFileInfo(path).isExecutable());
    // A missing file is answered with false and not with an exception.
    EXPECT_EQ(call(channel, QStringLiteral("installBinary"), {{QStringLiteral("path"), dir.filePath("missing")}}),
              QVariant(false));
}

TEST(LinuxNativeChannel, WritesAndRemovesTheAutostartEntry) {
    QTemporaryDir dir;
    LinuxChannelOptions options;
    options.autostartDir = dir.filePath(QStringLiteral("autostart"));
    // The blank in the path matters: unquoted, the Exec line would be read as the program /opt/my
    // with an argument.
    options.executable = QStringLiteral("/opt/my app/tovra");
    LinuxNativeChannel channel(options);
    // The name tries to climb out of the autostart folder. It is used unchanged for asking,
    // setting and removing, so all of them have to arrive at the same file.
    const QVariantMap name = {{QStringLiteral("name"), QStringLiteral("../My VPN")}};

    // The autostart folder does not exist yet; that must read as "not enabled" and not fail.
    EXPECT_EQ(call(channel, QStringLiteral("getLaunchAtLogin"), name), QVariant(false));
    call(channel, QStringLiteral("setLaunchAtLogin"),
         {{QStringLiteral("name"), QStringLiteral("../My VPN")}, {QStringLiteral("enabled"), true}});
    EXPECT_EQ(call(channel, QStringLiteral("getLaunchAtLogin"), name), QVariant(true));
    // The name never leaves the autostart folder.
    const QString entry = channel.autostartPath(QStringLiteral("../My VPN"));
    // Compares the folder of the resulting path, so it holds whatever file name the channel makes
    // of the given name.
    EXPECT_EQ(QFileInfo(entry).absolutePath(), QFileInfo(options.autostartDir).absoluteFilePath());
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // The quotes enclose only the program, and --autostart stands outside as an argument. The line
    // end is part of the check, so nothing may follow.
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=\"/opt/my app/tovra\" --autostart\n"))) << text.toStdString();
    // Only the file name is altered. The title shown to the user keeps the name as given.
    EXPECT_TRUE(text.contains(QStringLiteral("Name=../My VPN\n")));

    call(channel, QStringLiteral("setLaunchAtLogin"),
         {{QStringLiteral("name"), QStringLiteral("../My VPN")}, {QStringLiteral("enabled"), false}});
    // Switching off deletes the file; it does not leave an entry marked as disabled.
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_EQ(call(channel, QStringLiteral("getLaunchAtLogin"), name), QVariant(false));
}

TEST(LinuxNativeChannel, AnAutostartEntryOnAFullDiskFailsAndTheOldOneStays) {
    QTemporaryDir dir;
    // The small disk is mounted in place of the autostart folder itself, so that both the entry
    // and anything written beside it run out of room.
    test_support::SmallFileSystem disk(dir.filePath(QStringLiteral("autostart")), 64 * 1024);
    ASSERT_TRUE(disk.mounted()) << disk.error();
    LinuxChannelOptions options;
    options.autostartDir = dir.filePath(QStringLiteral("autostart"));
    options.executable = QStringLiteral("/opt/tovra/tovra");
    const QVariantMap enable = {{QStringLiteral("name"), QStringLiteral("tovra")}, {QStringLiteral("enabled"), true}};
    LinuxNativeChannel first(options);
    // Written while there is still room: this is the entry that must survive.
    call(first, QStringLiteral("setLaunchAtLogin"), enable);
    const QString entry = first.autostartPath(QStringLiteral("tovra"));
    QFile before(entry);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray old = before.readAll();

    ASSERT_TRUE(disk.fill());
    // Another program path gives the entry a different text. With the same text, a file rewritten
    // in spite of the error would look untouched.
    options.executable = QStringLiteral("/opt/tovra-2/tovra");
    LinuxNativeChannel moved(options);
    EXPECT_THROW(call(moved, QStringLiteral("setLaunchAtLogin"), enable), std::exception);
    // Opened anew by its path. The handle opened earlier would still show the old file even if a
    // new one had been renamed over it.
    QFile after(entry);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), old);
}

TEST(LinuxNativeChannel, ListsDesktopEntriesOfTheDataFolders) {
    QTemporaryDir dir;
    const QString user = dir.filePath(QStringLiteral("user"));
    const QString system = dir.filePath(QStringLiteral("system"));
    QDir().mkpath(user + "/applications");
    QDir().mkpath(system + "/applications/kde");
    QDir().mkpath(system + "/icons/hicolor/48x48/apps");
    // The length of 17 is the 8 bytes of the PNG signature and 9 of plain text. It is no real
    // image, so the icon has to be found by name and passed on without being decoded.
    const QByteArray png("\x89PNG\r\n\x1a\nfakeimage", 17);
    writeFile(system + "/icons/hicolor/48x48/apps/firefox.png", png);
    // The icon has no path or ending; it is looked up as a name among the icon folders. This entry
    // itself must not appear, as the user's folder has one with the same file name.
    writeFile(system + "/applications/firefox.desktop",
              "[Desktop Entry]\nType=Application\nName=Firefox\nName[de]=Feuerfuchs\nExec=/usr/lib/firefox/firefox "
              "%u\nIcon=firefox\n");
    // The user's entry of the same ID hides the system one.
    writeFile(user + "/applications/firefox.desktop",
              "[Desktop Entry]\nType=Application\nName=My Firefox\nExec=firefox-esr\nIcon=firefox\n");
    // Lies in a subfolder, so the search has to go deeper than applications itself. Its quoted
    // program path and its unknown icon are checked below.
    writeFile(system + "/applications/kde/konsole.desktop",
              "[Desktop Entry]\nType=Application\nName=Konsole\nExec=\"/usr/bin/konsole\"\nIcon=missing-icon\n");
    // Entries marked NoDisplay are meant to stay out of menus, so this one may not be listed.
    writeFile(system + "/applications/hidden.desktop",
              "[Desktop Entry]\nType=Application\nName=Hidden\nExec=hidden\nNoDisplay=true\n");
    // A link is no application, even though its file lies among them.
    writeFile(system + "/applications/link.desktop", "[Desktop Entry]\nType=Link\nName=Web\nURL=http://x\n");

    LinuxChannelOptions options;
    // The order decides: the entry from the earlier folder wins over one with the same ID in a
    // later one.
    options.dataDirs = {user, system};
    LinuxNativeChannel channel(options);
    const QVariantList apps = call(channel, QStringLiteral("getInstalledApps")).toList();
    // Five files go in and two come out: one Firefox is hidden by the other, and the NoDisplay
    // entry and the link are dropped.
    ASSERT_EQ(apps.size(), 2);
    // Firefox comes first although "Konsole" sorts before "My Firefox", so the list is not ordered
    // by the shown name.
    const QVariantMap firefox = apps[0].toMap();
    EXPECT_EQ(firefox["packageName"], QStringLiteral("firefox-esr"));
    EXPECT_EQ(firefox["appName"], QStringLiteral("My Firefox"));
    // The entry comes from the user's folder but its icon lies in the system one, so icons are
    // searched in each data folder and not just beside the entry.
    EXPECT_EQ(QByteArray::fromBase64(firefox["icon"].toString().toLatin1()), png);
    const QVariantMap konsole = apps[1].toMap();
    // The package name is the program's file name from the Exec line: "/usr/bin/konsole" loses its
    // quotes and its folder.
    EXPECT_EQ(konsole["packageName"], QStringLiteral("konsole"));
    EXPECT_EQ(konsole["appName"], QStringLiteral("Konsole"));
    // An icon that can't be found leaves an empty text and does not remove the application from
    // the list.
    EXPECT_EQ(konsole["icon"], QString());
}
