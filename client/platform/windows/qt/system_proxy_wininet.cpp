// The current user's proxy setting on Windows, through WinINet's per-connection options
// (platform/windows/system_proxy_win), which also tells running programs to re-read it.
#include "platform/system_proxy.h"

#include "platform/windows/system_proxy_win.h"

#include <stdexcept>

namespace system_proxy {
namespace {

class WinInetProxy final : public SystemProxy {
public:
    QCoro::Task<void> setHttpProxy(QString host, int port) override {
        std::wstring error;
        if (!win_system_proxy::setHttpProxy(host.toStdWString(), port, &error))
            throw std::runtime_error("setting the system proxy failed: " +
                                     QString::fromStdWString(error).toStdString());
        co_return;
    }

    QCoro::Task<void> clear() override {
        std::wstring error;
        if (!win_system_proxy::clear(&error))
            throw std::runtime_error("clearing the system proxy failed: " +
                                     QString::fromStdWString(error).toStdString());
        co_return;
    }

    QCoro::Task<std::optional<Setting>> current() override {
        std::wstring error;
        win_system_proxy::State state;
        if (!win_system_proxy::query(&state, &error))
            throw std::runtime_error("reading the system proxy failed: " +
                                     QString::fromStdWString(error).toStdString());
        // The manual proxy is what the client sets and clears; an automatic configuration
        // beside it is left alone by the clear, so it does not make the setting foreign.
        Setting setting;
        setting.enabled = state.proxyEnabled;
        if (state.proxyEnabled) setting.servers = serversOfWinInet(QString::fromStdWString(state.server));
        co_return setting;
    }
};

}  // namespace

SystemProxy& platformFacility() {
    static WinInetProxy facility;
    return facility;
}

}  // namespace system_proxy
