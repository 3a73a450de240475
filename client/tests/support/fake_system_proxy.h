#pragma once
// A system-proxy layer that records what the client asked of it ("set 127.0.0.1:12450",
// "clear" for a clear and for a setting put back), optionally into a shared journal with other
// fakes so that tests see the order, and keeps the setting as a desktop would: as two keys,
// "mode" (none, manual or auto) and "server" (the proxies it names, joined by ";").
#include "platform/clock.h"
#include "platform/system_proxy.h"

#include <QString>
#include <QStringList>

#include <stdexcept>

class FakeSystemProxy : public system_proxy::SystemProxy {
public:
    explicit FakeSystemProxy(QStringList* journal = nullptr) : m_journal(journal ? journal : &calls) {
        system_proxy::setFacility(this);
    }
    ~FakeSystemProxy() override { system_proxy::setFacility(nullptr); }

    QStringList calls;
    bool failClear = false;
    // The clear takes this long and records "cleared" when it has ended.
    int clearDelayMs = 0;

    // What the desktop names: off until the client sets it (a test may put the user's own there).
    system_proxy::Setting desktop;

    static system_proxy::Values valuesOf(const system_proxy::Setting& setting) {
        const QString mode = !setting.enabled            ? QStringLiteral("none")
                             : setting.servers.isEmpty() ? QStringLiteral("auto")
                                                         : QStringLiteral("manual");
        return {{QStringLiteral("mode"), mode}, {QStringLiteral("server"), setting.servers.join(QLatin1Char(';'))}};
    }

    system_proxy::Values httpProxyValues(const QString& host, int port) const override {
        return valuesOf({true, {QStringLiteral("%1:%2").arg(host).arg(port)}, {}});
    }
    QCoro::Task<void> setHttpProxy(QString host, int port) override {
        *m_journal << QStringLiteral("set %1:%2").arg(host).arg(port);
        desktop = {true, {QStringLiteral("%1:%2").arg(host).arg(port)}, {}};
        co_return;
    }
    // A copy: this QCoro moves from what co_return names.
    QCoro::Task<std::optional<system_proxy::Setting>> current() override {
        system_proxy::Setting now = desktop;
        now.values = valuesOf(desktop);
        co_return std::optional<system_proxy::Setting>(now);
    }
    QCoro::Task<void> restore(system_proxy::Values values) override {
        system_proxy::Values now = valuesOf(desktop);
        for (const auto& [key, value] : values) now[key] = value;
        co_await end({now[QStringLiteral("mode")] != QLatin1String("none"),
                      now[QStringLiteral("server")].split(QLatin1Char(';'), Qt::SkipEmptyParts),
                      {}});
    }
    QCoro::Task<void> clear() override { co_await end({}); }

private:
    QCoro::Task<void> end(system_proxy::Setting after) {
        *m_journal << QStringLiteral("clear");
        if (!failClear) desktop = after;
        if (clearDelayMs > 0) {
            co_await app_clock::sleep(std::chrono::milliseconds(clearDelayMs));
            *m_journal << QStringLiteral("cleared");
        }
        if (failClear) throw std::runtime_error("proxy setting locked");
    }

    QStringList* m_journal;
};
