// The client's Windows layers against what Windows itself holds: the proxy setting and the
// Run key read back with reg.exe, data protection, the support folder, the process and
// application lists, the network interfaces, and the native channel with the core stand-in.
#include "win_support.h"

#include "platform/app_logger.h"
#include "platform/app_paths.h"
#include "platform/native_channel.h"
#include "platform/network_interfaces.h"
#include "platform/protector.h"
#include "platform/system_proxy.h"
#include "services/app_list_service.h"
#include "services/preferences.h"
#include "services/singbox/singbox_binary.h"
#include "services/singbox/singbox_service.h"
#include "shell/engine_wiring.h"
#include "support/engine_access.h"
#include "support/task_wait.h"
#include "support/temp_app_dir.h"
#include "support/wait.h"

#include <QHostAddress>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <windows.h>

#include <map>

namespace {

using win_test::regQuery;

QVariant call(const QString& method, QVariantMap arguments = {}) {
    return task_wait::run(native_channel::channel().invokeMethod(method, arguments));
}

TEST(WinSystemProxyFacility, SetReadBackAndClearedByTheEngineAndItsExit) {
    TempAppDir dir;
    SingboxService::Options options;
    options.inboundPortBase = 12987;
    SingboxService core(options);
    engine_wiring::install(core);
    // The engine sets the proxy only over a core it holds as up; no core runs here, so the
    // test says it is up, and what is read back is the platform layer's work alone.
    struct CoreDown {
        SingboxService& engine;
        ~CoreDown() { EngineTestAccess::setCoreUp(engine, false); }
    } coreDown{core};
    EngineTestAccess::setCoreUp(core, true);
    task_wait::run(core.setSystemProxy());
    EXPECT_EQ(regQuery(win_test::kInternetSettings, QStringLiteral("ProxyEnable")), QStringLiteral("0x1"));
    EXPECT_EQ(regQuery(win_test::kInternetSettings, QStringLiteral("ProxyServer")), QStringLiteral("127.0.0.1:12987"));

    task_wait::run(core.clearSystemProxy());
    EXPECT_EQ(regQuery(win_test::kInternetSettings, QStringLiteral("ProxyEnable")), QStringLiteral("0x0"));

    // The exit path clears what a session set, whatever else it finds (here: no core).
    EngineTestAccess::setCoreUp(core, true);
    task_wait::run(core.setSystemProxy());
    ASSERT_EQ(regQuery(win_test::kInternetSettings, QStringLiteral("ProxyEnable")), QStringLiteral("0x1"));
    task_wait::run(core.shutdownForExit());
    EXPECT_EQ(regQuery(win_test::kInternetSettings, QStringLiteral("ProxyEnable")), QStringLiteral("0x0"));
    const auto report = Preferences::instance().getString(QStringLiteral("last_exit_report"));
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->contains(QStringLiteral("proxy "))) << report->toStdString();
    EXPECT_FALSE(report->contains(QStringLiteral("proxy 0ms FAILED"))) << report->toStdString();

    EXPECT_THROW(task_wait::run(system_proxy::facility().setHttpProxy(QStringLiteral("127.0.0.1"), 0)),
                 std::runtime_error);
}

// The four values of the user's setting as reg.exe shows them; a value the key lacks is absent.
std::map<QString, QString> userSetting() {
    std::map<QString, QString> out;
    for (const char* name : {"ProxyEnable", "ProxyServer", "ProxyOverride", "AutoConfigURL"})
        if (const auto data = regQuery(win_test::kInternetSettings, QLatin1String(name)))
            out[QLatin1String(name)] = *data;
    return out;
}

void regRun(const QStringList& arguments) {
    QProcess reg;
    reg.start(QStringLiteral("reg"), arguments);
    ASSERT_TRUE(reg.waitForFinished(30000));
    ASSERT_EQ(reg.exitCode(), 0) << arguments.join(' ').toStdString();
}

// Lays the setting down as a program that writes the registry would: each value given, every
// other one of the four removed.
void layUserSetting(const std::map<QString, QString>& values) {
    for (const char* name : {"ProxyEnable", "ProxyServer", "ProxyOverride", "AutoConfigURL"}) {
        const QString key = QLatin1String(name);
        const auto value = values.find(key);
        if (value == values.end()) {
            QProcess reg;
            reg.start(QStringLiteral("reg"), {QStringLiteral("delete"), win_test::kInternetSettings,
                                              QStringLiteral("/v"), key, QStringLiteral("/f")});
            reg.waitForFinished(30000);
            continue;
        }
        const bool dword = key == QLatin1String("ProxyEnable");
        regRun({QStringLiteral("add"), win_test::kInternetSettings, QStringLiteral("/v"), key, QStringLiteral("/t"),
                dword ? QStringLiteral("REG_DWORD") : QStringLiteral("REG_SZ"), QStringLiteral("/d"),
                dword ? value->second.mid(2) : value->second, QStringLiteral("/f")});
    }
}

// What the user had before the client's first set is there again, value for value, after the
// engine's clear in the next run (the record read back from the preferences) and after the
// exit's clear; one the user changed meanwhile is left as the user made it.
TEST(WinSystemProxyFacility, TheUsersSettingComesBackExactly) {
    using Values = std::map<QString, QString>;
    const struct {
        const char* what;
        Values users;
    } cases[] = {
        {"nothing set", {{"ProxyEnable", "0x0"}}},
        {"a manual proxy with its exceptions",
         {{"ProxyEnable", "0x1"}, {"ProxyServer", "10.1.2.3:3128"}, {"ProxyOverride", "*.corp.example;<local>"}}},
        {"per-protocol proxies with a SOCKS one",
         {{"ProxyEnable", "0x1"}, {"ProxyServer", "http=10.1.2.3:3128;https=10.1.2.3:3128;socks=10.1.2.3:1080"}}},
        {"a setup script", {{"ProxyEnable", "0x0"}, {"AutoConfigURL", "http://wpad.corp.example/proxy.pac"}}},
        {"a proxy kept but off",
         {{"ProxyEnable", "0x0"}, {"ProxyServer", "10.1.2.3:3128"}, {"ProxyOverride", "<local>"}}},
    };
    for (const bool atExit : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (atExit ? " (exit)" : " (clear)"));
            TempAppDir dir;
            layUserSetting(c.users);
            const Values before = userSetting();
            ASSERT_EQ(before, c.users);
            SingboxService::Options options;
            options.inboundPortBase = 12987;
            {
                SingboxService core(options);
                engine_wiring::install(core);
                EngineTestAccess::setCoreUp(core, true);
                task_wait::run(core.setSystemProxy());
                EngineTestAccess::setCoreUp(core, false);
                EXPECT_EQ(regQuery(win_test::kInternetSettings, QStringLiteral("ProxyEnable")), QStringLiteral("0x1"));
                EXPECT_EQ(regQuery(win_test::kInternetSettings, QStringLiteral("ProxyServer")),
                          QStringLiteral("127.0.0.1:12987"));
            }
            Preferences::resetForTesting();  // the next run reads the record back
            SingboxService next(options);
            engine_wiring::install(next);
            if (atExit) task_wait::run(next.shutdownForExit());
            else task_wait::run(next.clearSystemProxy());
            EXPECT_EQ(userSetting(), before);
        }
    }

    TempAppDir dir;
    layUserSetting({{"ProxyEnable", "0x0"}});
    SingboxService core;
    engine_wiring::install(core);
    EngineTestAccess::setCoreUp(core, true);
    task_wait::run(core.setSystemProxy());
    EngineTestAccess::setCoreUp(core, false);
    regRun({QStringLiteral("add"), win_test::kInternetSettings, QStringLiteral("/v"), QStringLiteral("ProxyServer"),
            QStringLiteral("/t"), QStringLiteral("REG_SZ"), QStringLiteral("/d"),
            QStringLiteral("proxy.corp.example:8080"), QStringLiteral("/f")});
    const Values changed = userSetting();
    task_wait::run(core.clearSystemProxy());
    EXPECT_EQ(userSetting(), changed);
    layUserSetting({{"ProxyEnable", "0x0"}});
}

TEST(WinDataProtection, RoundTripAndAnAlteredValueIsRefused) {
    TempAppDir dir;
    auto& protector = data_protection::protector();
    const auto blob = protector.protect("panel-token-123");
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->find("panel-token-123"), std::string::npos);
    EXPECT_EQ(protector.unprotect(*blob), std::optional<std::string>("panel-token-123"));

    // Through the preferences, as credentials are kept: an altered stored value reads as
    // absent and says so in the log, never as other bytes.
    LogBuffer::instance().clear();
    ASSERT_TRUE(
        Preferences::instance().setProtected(QStringLiteral("auth_data"), QStringLiteral("panel-token-123")).written());
    EXPECT_EQ(Preferences::instance().getProtected(QStringLiteral("auth_data")), QStringLiteral("panel-token-123"));
    QByteArray stored =
        QByteArray::fromBase64(Preferences::instance().getString(QStringLiteral("auth_data"))->toLatin1());
    stored[stored.size() - 5] = char(stored[stored.size() - 5] ^ 0x20);
    Preferences::instance().setString(QStringLiteral("auth_data"), QString::fromLatin1(stored.toBase64()));
    EXPECT_EQ(Preferences::instance().getProtected(QStringLiteral("auth_data")), std::nullopt);
    bool logged = false;
    for (const auto& entry : LogBuffer::instance().entries())
        logged = logged || entry.message.contains(QStringLiteral("\"auth_data\" cannot be unprotected"));
    EXPECT_TRUE(logged);
}

TEST(WinLaunchAtLogin, TheRunKeyIsWrittenAndRemoved) {
    const QString runKey = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    const QString name = QStringLiteral("Tovra Engine Test %1").arg(GetCurrentProcessId());
    EXPECT_FALSE(call(QStringLiteral("getLaunchAtLogin"), {{"name", name}}).toBool());
    call(QStringLiteral("setLaunchAtLogin"), {{"name", name}, {"enabled", true}});
    const QString exe = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    EXPECT_EQ(regQuery(runKey, name), '"' + exe + QStringLiteral("\" --autostart"));
    EXPECT_TRUE(call(QStringLiteral("getLaunchAtLogin"), {{"name", name}}).toBool());
    call(QStringLiteral("setLaunchAtLogin"), {{"name", name}, {"enabled", false}});
    EXPECT_EQ(regQuery(runKey, name), std::nullopt);
    EXPECT_FALSE(call(QStringLiteral("getLaunchAtLogin"), {{"name", name}}).toBool());
}

TEST(WinSupportFolder, IsTheUsersRoamingFolderInWindowsForm) {
    app_paths::setAppSupportDir(QString());
    const QString dir = app_paths::appSupportDir();
    const QString roaming = QDir::fromNativeSeparators(qEnvironmentVariable("APPDATA"));
    ASSERT_FALSE(roaming.isEmpty());
    EXPECT_TRUE(dir.startsWith(roaming + '/', Qt::CaseInsensitive)) << dir.toStdString();
    EXPECT_TRUE(QFileInfo(dir).isDir());
    // The engine hands the core Windows paths.
    const QString config = task_wait::run(SingboxBinary::configPath());
    EXPECT_EQ(config, QDir::toNativeSeparators(dir) + QStringLiteral("\\config.json"));
    EXPECT_FALSE(config.contains('/'));
}

TEST(WinProcessLists, RunningProcessesAndInstalledApplications) {
    const auto running = task_wait::run(AppListService::fetchRunningProcesses());
    bool self = false;
    for (const auto& entry : running)
        self =
            self || entry.packageName.compare(QStringLiteral("tovra_win_engine_tests.exe"), Qt::CaseInsensitive) == 0;
    EXPECT_TRUE(self) << "the test program itself is running";

    const QString key = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TovraEngineTest%1")
                            .arg(GetCurrentProcessId());
    HKEY entry = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.toStdWString().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &entry, nullptr),
              ERROR_SUCCESS);
    const std::wstring display = L"Tovra Test Browser", icon = L"C:\\Apps\\Browser\\browser.exe,0";
    RegSetValueExW(entry, L"DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>(display.c_str()),
                   DWORD((display.size() + 1) * 2));
    RegSetValueExW(entry, L"DisplayIcon", 0, REG_SZ, reinterpret_cast<const BYTE*>(icon.c_str()),
                   DWORD((icon.size() + 1) * 2));
    RegCloseKey(entry);
    const auto apps = task_wait::run(AppListService::fetchInstalledApps());
    RegDeleteTreeW(HKEY_CURRENT_USER, key.toStdWString().c_str());
    bool found = false;
    for (const auto& app : apps)
        found = found || (app.packageName == "browser.exe" && app.label == "Tovra Test Browser");
    EXPECT_TRUE(found);
}

TEST(WinNetworkInterfaces, EveryAddressIsNumericText) {
    const auto interfaces = network_interfaces::enumerator().list();
    for (const auto& interface : interfaces) {
        EXPECT_FALSE(interface.name.empty());
        for (const auto& address : interface.addresses)
            EXPECT_FALSE(QHostAddress(QString::fromStdString(address)).isNull()) << address;
    }
}

// The channel with the stand-in core: it starts and serves, a core that ends by itself is
// reported with its exit code, a stop ends a running one and closes its port.
TEST(WinNativeChannel, StartsWatchesAndStopsTheCore) {
    QTemporaryDir dir;
    const quint16 port = win_test::freePort();
    const QString config = QDir::toNativeSeparators(dir.filePath(QStringLiteral("config.json")));
    win_test::writeFile(config, win_test::minimalConfig(port));
    std::optional<int> exitCode;
    native_channel::channel().setCoreExitHandler([&exitCode](int code) { exitCode = code; });

    const QVariantMap start{{"binaryPath", win_test::standinCore()}, {"configPath", config}};
    EXPECT_EQ(call(QStringLiteral("start"), start), QVariant(true));
    EXPECT_TRUE(test_support::waitUntil([&] { return win_test::portAnswers(port); }, 15000));
    EXPECT_TRUE(call(QStringLiteral("isRunning")).toBool());
    call(QStringLiteral("stop"));
    EXPECT_FALSE(call(QStringLiteral("isRunning")).toBool());
    EXPECT_FALSE(win_test::portAnswers(port));
    EXPECT_EQ(exitCode, std::nullopt) << "a stop asked for is no exit of the core's own";

    // Told to fail after it started: the channel reports the exit.
    win_test::writeFile(dir.filePath(QStringLiteral("standin-control.json")),
                        R"({"exit_after_ms": 300, "exit_code": 3})");
    EXPECT_EQ(call(QStringLiteral("start"), start), QVariant(true));
    EXPECT_TRUE(test_support::waitUntil([&] { return exitCode.has_value(); }, 15000));
    EXPECT_EQ(exitCode, 3);
    EXPECT_FALSE(call(QStringLiteral("isRunning")).toBool());
    native_channel::channel().setCoreExitHandler(nullptr);

    // The engine re-imports a missing program by this code, whatever the system's words.
    try {
        call(QStringLiteral("start"),
             {{"binaryPath", QStringLiteral("C:\\nowhere\\core.exe")}, {"configPath", config}});
        ADD_FAILURE() << "a missing program started";
    } catch (const native_channel::PlatformError& e) {
        EXPECT_EQ(e.code(), QLatin1String(native_channel::kProgramMissing));
    }
    EXPECT_THROW(call(QStringLiteral("noSuchMethod")), native_channel::NotImplementedError);
}

// A stray core of this client (its copy in the support folder, left by a crash) is ended by
// the engine's stop; the same program elsewhere belongs to someone else and stays.
TEST(WinOrphanSweep, TheEnginesStopEndsOurStrayCoreOnly) {
    TempAppDir dir;
    SingboxService core;
    engine_wiring::install(core);
    QTemporaryDir elsewhere;
    const quint16 port = win_test::freePort();
    const QString config = dir.file(QStringLiteral("stray.json"));
    win_test::writeFile(config, win_test::minimalConfig(port));
    const QString ours = QDir::toNativeSeparators(dir.file(QStringLiteral("core.exe")));
    const QString foreign = QDir::toNativeSeparators(elsewhere.filePath(QStringLiteral("sing-box.exe")));
    ASSERT_TRUE(QFile::copy(win_test::standinCore(), ours));
    ASSERT_TRUE(QFile::copy(win_test::standinCore(), foreign));
    const quint16 foreignPort = win_test::freePort();
    const QString foreignConfig = elsewhere.filePath(QStringLiteral("config.json"));
    win_test::writeFile(foreignConfig, win_test::minimalConfig(foreignPort));
    qint64 strayPid = 0, foreignPid = 0;
    ASSERT_TRUE(QProcess::startDetached(ours, {"run", "-c", config}, {}, &strayPid));
    ASSERT_TRUE(QProcess::startDetached(foreign, {"run", "-c", foreignConfig}, {}, &foreignPid));
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return win_test::portAnswers(port) && win_test::portAnswers(foreignPort); }, 15000));

    LogBuffer::instance().clear();
    task_wait::run(core.stop());
    EXPECT_TRUE(test_support::waitUntil([&] { return !win_test::portAnswers(port); }, 5000));
    EXPECT_TRUE(win_test::portAnswers(foreignPort));
    bool logged = false;
    for (const auto& entry : LogBuffer::instance().entries())
        logged = logged || entry.message.contains(QStringLiteral("orphaned core detected (PID %1)").arg(strayPid));
    EXPECT_TRUE(logged);

    HANDLE other = OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(foreignPid));
    if (other) {
        TerminateProcess(other, 1);
        CloseHandle(other);
    }
}

}  // namespace
