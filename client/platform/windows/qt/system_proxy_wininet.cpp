// The current user's proxy setting on Windows, through WinINet's per-connection options
// (platform/windows/system_proxy_win), which also tells running programs to re-read it.
#include "platform/system_proxy.h"

#include "platform/process_runner.h"
#include "platform/windows/system_proxy_win.h"

#include <wininet.h>

#include <stdexcept>

namespace system_proxy {
namespace {

// The keys as the registry shows them beside the per-connection options; "Flags" holds the
// options' flags, whose manual-proxy bit is "ProxyEnable".
const QString kFlags = QStringLiteral("Flags");
const QString kServer = QStringLiteral("ProxyServer");
const QString kBypass = QStringLiteral("ProxyOverride");
const QString kScript = QStringLiteral("AutoConfigURL");

// Direct connections are always allowed beside a proxy; WinINet reports that bit or not
// depending on the build, so it is left out of the value and set on every write.
DWORD flagsOf(const QString& text) { return text.toULong() | PROXY_TYPE_DIRECT; }
QString textOf(DWORD flags) { return QString::number(flags & ~DWORD(PROXY_TYPE_DIRECT)); }

Values valuesOf(const win_system_proxy::State& state) {
    return {{kFlags, textOf(state.flags)},
            {kServer, QString::fromStdWString(state.server)},
            {kBypass, QString::fromStdWString(state.bypass)},
            {kScript, QString::fromStdWString(state.autoConfigUrl)}};
}

[[noreturn]] void fail(const char* what, const std::wstring& error) {
    throw std::runtime_error(std::string(what) + " failed: " + QString::fromStdWString(error).toStdString());
}

// Some Windows builds keep the registry's copy of the manual proxy's switch behind the
// per-connection options; programs that read the registry would still find it on.
QCoro::Task<void> registryProxyOff() {
    try {
        process_runner::ProcessSpec job;
        job.program = QStringLiteral("reg");
        job.arguments = {QStringLiteral("add"),
                         QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings"),
                         QStringLiteral("/v"),
                         QStringLiteral("ProxyEnable"),
                         QStringLiteral("/t"),
                         QStringLiteral("REG_DWORD"),
                         QStringLiteral("/d"),
                         QStringLiteral("0"),
                         QStringLiteral("/f")};
        job.inShell = true;
        co_await process_runner::runner().run(job);
    } catch (const std::exception&) {
    }
}

class WinInetProxy final : public SystemProxy {
public:
    Values httpProxyValues(const QString& host, int port) const override {
        return {{kFlags, textOf(PROXY_TYPE_DIRECT | PROXY_TYPE_PROXY)},
                {kServer, host + QLatin1Char(':') + QString::number(port)},
                {kBypass, QStringLiteral("localhost;127.*;<local>")},
                {kScript, QString()}};
    }

    QCoro::Task<void> setHttpProxy(QString host, int port) override {
        std::wstring error;
        if (!win_system_proxy::setHttpProxy(host.toStdWString(), port, &error)) fail("setting the system proxy", error);
        co_return;
    }

    QCoro::Task<void> restore(Values values) override {
        // Keys left out keep their value now.
        std::wstring error;
        win_system_proxy::State state;
        if (!win_system_proxy::query(&state, &error)) fail("reading the system proxy", error);
        if (const auto flags = values.find(kFlags); flags != values.end()) state.flags = flagsOf(flags->second);
        if (const auto server = values.find(kServer); server != values.end())
            state.server = server->second.toStdWString();
        if (const auto bypass = values.find(kBypass); bypass != values.end())
            state.bypass = bypass->second.toStdWString();
        if (const auto script = values.find(kScript); script != values.end())
            state.autoConfigUrl = script->second.toStdWString();
        if (!win_system_proxy::restore(state, &error)) fail("putting the system proxy back", error);
        if (!(state.flags & PROXY_TYPE_PROXY)) co_await registryProxyOff();
    }

    QCoro::Task<void> clear() override {
        std::wstring error;
        if (!win_system_proxy::clear(&error)) fail("clearing the system proxy", error);
        co_await registryProxyOff();
    }

    QCoro::Task<std::optional<Setting>> current() override {
        std::wstring error;
        win_system_proxy::State state;
        if (!win_system_proxy::query(&state, &error)) fail("reading the system proxy", error);
        // The manual proxy is what the client sets; an automatic configuration beside it
        // does not make the setting foreign.
        Setting setting;
        setting.enabled = state.proxyEnabled;
        if (state.proxyEnabled) setting.servers = serversOfWinInet(QString::fromStdWString(state.server));
        setting.values = valuesOf(state);
        co_return setting;
    }
};

}  // namespace

SystemProxy& platformFacility() {
    static WinInetProxy facility;
    return facility;
}

}  // namespace system_proxy
