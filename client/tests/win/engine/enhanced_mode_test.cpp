// Enhanced mode through the real service, from the shipped folder (the distribution zip
// unpacked, this program beside tovra.exe): the shipped ostrel.exe registered with this test
// program as its client and the shipped core as the core it runs, under Wine's service
// manager. The engine reads service.conf, passes the token
// and the caller check, has the service start its core in TUN mode and stop it; a wrong
// token and a caller that is not the registered client are refused; the uninstall removes
// the service and its files.
//
// Two steps cannot run as on Windows. Wine has no PowerShell, so the commands the client's
// elevated step would run are run here directly. And Wine reports every file and folder as
// the signed-in user's: the real install's folder check refuses every folder, so its
// register-and-start half (ostrel_register.exe) runs in its place, and the client's trust
// check of service.conf is given the owners a Windows machine reports (see ServiceOwnedFolder).
#include "models/json_text.h"
#include "win_support.h"

#include "platform/app_logger.h"
#include "platform/service_conf_trust.h"
#include "platform/windows/file_owner.h"
#include "services/crypto_helper.h"
#include "services/singbox/node_fixtures.h"
#include "services/singbox/singbox_daemon.h"
#include "services/singbox/singbox_service.h"
#include "shell/engine_wiring.h"
#include "support/process.h"
#include "support/service_program_data.h"
#include "support/task_wait.h"
#include "support/temp_app_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <windows.h>

#include <functional>
#include <memory>

namespace {

using json = nlohmann::ordered_json;

std::wstring wide(const QString& text) { return text.toStdWString(); }

QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString imageOf(DWORD pid) {
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!h) return {};
    wchar_t image[MAX_PATH];
    DWORD size = MAX_PATH;
    const bool ok = QueryFullProcessImageNameW(h, 0, image, &size);
    CloseHandle(h);
    return ok ? QString::fromWCharArray(image, int(size)) : QString();
}

bool loggedWarning(const QString& text) {
    for (const auto& entry : LogBuffer::instance().entries()) {
        if (entry.message.contains(text)) return true;
    }
    return false;
}

// Install hardens the service's data folder so that only SYSTEM and Administrators may write
// in it; on Windows everything in it is theirs. Wine shows every file as the user's, so here
// that folder's files are reported as Windows reports them, and any other file as Wine does.
class ServiceOwnedFolder : public service_conf_trust::FileOwners {
public:
    explicit ServiceOwnedFolder(const QString& folder)
        : m_folder(QDir::cleanPath(QDir::fromNativeSeparators(folder)) + '/') {}
    bool ownedBySystemOrAdministrators(const QString& path) override {
        return QDir::cleanPath(QDir::fromNativeSeparators(path)).startsWith(m_folder, Qt::CaseInsensitive);
    }

private:
    QString m_folder;
};

class WinEnhancedMode : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedProgramData = qgetenv("ProgramData");
        // The client finds service.conf where the service writes it.
        const std::wstring programData = testwin::ServiceProgramData();
        ASSERT_FALSE(programData.empty());
        qputenv("ProgramData", QString::fromStdWString(programData).toLocal8Bit());
        m_dataDir = QDir::fromNativeSeparators(QFileInfo(SingboxDaemon::confPath()).path());
        m_owners = std::make_unique<ServiceOwnedFolder>(m_dataDir);
        uninstall();  // what an earlier run in this prefix may have left
        SingboxDaemon::clearAvailabilityCache();
        engine_wiring::install(m_core);
        app_logger::appLogger().setConsoleEnabled(false);
        LogBuffer::instance().clear();
    }

    void TearDown() override {
        try {
            task_wait::run(m_core.stop());
        } catch (...) {
        }
        uninstall();
        service_conf_trust::setFileOwners(nullptr);
        SingboxDaemon::clearAvailabilityCache();
        qputenv("ProgramData", m_savedProgramData);
    }

    // The command the client's elevated install step runs, less the folder check (see top).
    testwin::RunResult install() {
        return testwin::Run(L"ostrel_register.exe",
                            wide(SingboxDaemon::installArguments(SingboxDaemon::serviceName(),
                                                                 SingboxDaemon::coreBinaryPath(), clientProgram())),
                            60000);
    }

    testwin::RunResult uninstall() {
        return testwin::Run(L"ostrel.exe", wide(SingboxDaemon::uninstallArguments(SingboxDaemon::serviceName())),
                            60000);
    }

    // Installed, trusted as on Windows, and answering this client.
    void installAndTrust() {
        const testwin::RunResult r = install();
        ASSERT_FALSE(r.timedOut);
        ASSERT_EQ(r.exitCode, 0u) << r.err;
        service_conf_trust::setFileOwners(m_owners.get());
        ASSERT_TRUE(test_support::waitUntil([] { return task_wait::run(SingboxDaemon::isAvailable(true)); }, 30000))
            << serviceLog().toStdString();
    }

    static QString clientProgram() { return QDir::toNativeSeparators(QCoreApplication::applicationFilePath()); }

    QString serviceLog() const { return readText(m_dataDir + QStringLiteral("/service.log")); }

    DWORD loggedCorePid() const {
        const QString log = serviceLog();
        const qsizetype at = log.lastIndexOf(QStringLiteral("core started pid="));
        if (at < 0) return 0;
        qsizetype end = at + 17;
        while (end < log.size() && log[end].isDigit()) ++end;
        return DWORD(log.mid(at + 17, end - at - 17).toULong());
    }

    void setParameter(const wchar_t* name, const QString& value) {
        const std::wstring key =
            L"SYSTEM\\CurrentControlSet\\Services\\" + wide(SingboxDaemon::serviceName()) + L"\\Parameters";
        const std::wstring data = wide(value);
        ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, REG_SZ, data.c_str(),
                                  DWORD((data.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }

    static NodeList nodes() {
        return {fixtures::node("trojan", "HK 01", "127.0.0.1", 443, {{"password", "s3cret-pass"}})};
    }

    TempAppDir m_appDir;
    QByteArray m_savedProgramData;
    QString m_dataDir;
    std::unique_ptr<ServiceOwnedFolder> m_owners;
    SingboxService m_core;
};

TEST_F(WinEnhancedMode, TurnedOnAndOffThroughTheRealService) {
    ASSERT_TRUE(QFileInfo::exists(SingboxDaemon::serviceExePath()));
    ASSERT_TRUE(QFileInfo::exists(SingboxDaemon::coreBinaryPath()));
    const testwin::RunResult r = install();
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    EXPECT_NE(r.out.find("service '" + SingboxDaemon::serviceName().toStdString() + "' installed and started"),
              std::string::npos)
        << r.out;

    // The product's own check, as Wine shows the file: the user's, so not believed.
    ASSERT_TRUE(QFileInfo::exists(SingboxDaemon::confPath()));
    const std::wstring owner = win_file_owner::ownerSid(wide(SingboxDaemon::confPath()));
    EXPECT_TRUE(owner != L"S-1-5-18" && owner != L"S-1-5-32-544") << QString::fromStdWString(owner).toStdString();
    EXPECT_FALSE(SingboxDaemon::readConf());
    EXPECT_TRUE(loggedWarning(QStringLiteral("[SingboxDaemon] service.conf not owned by the service, ignored")));
    EXPECT_FALSE(task_wait::run(SingboxDaemon::isAvailable(true)));

    // As Windows shows it: the service's, and its port and token are the ones it wrote.
    service_conf_trust::setFileOwners(m_owners.get());
    const auto conf = SingboxDaemon::readConf();
    ASSERT_TRUE(conf);
    const QString written = readText(SingboxDaemon::confPath());
    EXPECT_TRUE(written.contains(QStringLiteral("port=%1").arg(conf->port))) << written.toStdString();
    EXPECT_TRUE(written.contains(QStringLiteral("token=") + conf->token)) << written.toStdString();
    EXPECT_EQ(conf->token.size(), 32);
    ASSERT_TRUE(test_support::waitUntil([] { return task_wait::run(SingboxDaemon::isAvailable(true)); }, 30000))
        << serviceLog().toStdString();

    // On: the service runs the installation's own core on the engine's TUN configuration.
    task_wait::run(m_core.connectWithNodes(nodes(), true));
    EXPECT_TRUE(m_core.startedViaService());
    EXPECT_TRUE(m_core.tunCoreActive());
    EXPECT_TRUE(task_wait::run(m_core.isRunning()));
    const DWORD core = loggedCorePid();
    ASSERT_NE(core, 0u) << serviceLog().toStdString();
    EXPECT_EQ(imageOf(core).compare(SingboxDaemon::coreBinaryPath(), Qt::CaseInsensitive), 0)
        << imageOf(core).toStdString();
    const quint16 inbound = quint16(m_core.inboundPort());
    EXPECT_TRUE(win_test::portAnswers(inbound));
    QFile stored(SingboxService::configPath());
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const json config = json_text::parse(
        CryptoHelper::decrypt(QString::fromUtf8(stored.readAll()), CryptoHelper::localFilePassword()).toStdString());
    bool tunInbound = false;
    for (const auto& in : config["inbounds"]) tunInbound = tunInbound || in.value("type", std::string()) == "tun";
    EXPECT_TRUE(tunInbound) << json_text::dump(config["inbounds"]);

    // Off: the service ends its core.
    task_wait::run(m_core.stop());
    EXPECT_FALSE(m_core.startedViaService());
    EXPECT_FALSE(task_wait::run(m_core.isRunning()));
    EXPECT_TRUE(testwin::ProcessEnds(core, 10000));
    EXPECT_FALSE(win_test::portAnswers(inbound));
    EXPECT_EQ(task_wait::run(SingboxDaemon::coreState()), std::optional<bool>(false));

    // The uninstall removes the service and its files; the client finds none.
    const testwin::RunResult removed = uninstall();
    EXPECT_EQ(removed.exitCode, 0u) << removed.err;
    EXPECT_NE(removed.out.find("service '" + SingboxDaemon::serviceName().toStdString() + "' removed"),
              std::string::npos);
    SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    ASSERT_TRUE(scm);
    SC_HANDLE gone = OpenServiceW(scm, wide(SingboxDaemon::serviceName()).c_str(), SERVICE_QUERY_STATUS);
    EXPECT_EQ(gone, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SERVICE_DOES_NOT_EXIST));
    if (gone) CloseServiceHandle(gone);
    CloseServiceHandle(scm);
    EXPECT_FALSE(QFileInfo::exists(m_dataDir));
    EXPECT_FALSE(SingboxDaemon::readConf());
    EXPECT_FALSE(task_wait::run(SingboxDaemon::isAvailable(true)));
}

// The service answers only its registered client, and only with its own token; the engine
// then neither holds it as available nor gets a core started through it.
TEST_F(WinEnhancedMode, AWrongTokenAndAnUnregisteredCallerAreRefused) {
    installAndTrust();
    if (HasFatalFailure()) return;
    const QString confText = readText(SingboxDaemon::confPath());
    const auto conf = SingboxDaemon::readConf();
    ASSERT_TRUE(conf);
    const QString configPath = m_appDir.file(QStringLiteral("refused.json"));
    win_test::writeFile(configPath, win_test::minimalConfig(win_test::freePort()));

    struct Case {
        const char* name;
        std::function<void()> spoil;
        std::string refusal;
        QString logged;
    } cases[] = {
        {"another program registered as the client",
         [&] { setParameter(L"GuiBinary", QDir::toNativeSeparators(win_test::binDir() + "/ostrel_client.exe")); },
         "untrusted caller",
         QStringLiteral("rejected peer pid=%1 path=%2").arg(GetCurrentProcessId()).arg(clientProgram())},
        {"a token that is not the service's",
         [&] {
             win_test::writeFile(SingboxDaemon::confPath(),
                                 QStringLiteral("port=%1\ntoken=%2\n").arg(conf->port).arg(QString(32, 'a')).toUtf8());
         },
         "unauthorized", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.spoil();
        EXPECT_FALSE(task_wait::run(SingboxDaemon::isAvailable(true)));
        EXPECT_EQ(task_wait::failureOf(SingboxDaemon::start(QDir::toNativeSeparators(configPath))), c.refusal);
        EXPECT_EQ(task_wait::run(SingboxDaemon::coreState()), std::nullopt);
        if (!c.logged.isEmpty()) {
            EXPECT_TRUE(serviceLog().contains(c.logged)) << serviceLog().toStdString();
        }
        EXPECT_EQ(loggedCorePid(), 0u) << serviceLog().toStdString();

        // Put right again, the same client is answered.
        setParameter(L"GuiBinary", clientProgram());
        win_test::writeFile(SingboxDaemon::confPath(), confText.toUtf8());
        EXPECT_TRUE(task_wait::run(SingboxDaemon::isAvailable(true)));
    }
}

}  // namespace
