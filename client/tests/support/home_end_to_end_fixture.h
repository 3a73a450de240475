#pragma once
// The home screen end to end: the panel simulator on loopback, the real engine with the
// application's wiring and the platform's native channel (counting core starts and stops),
// the core stand-in copied in as the core program, stub rule sets, the recording system-proxy
// layer. The cores bind the client's fixed port ranges, so suites built on this take turns
// through a file lock (and carry "EndToEnd" in their name for CTest's lock).
#include "platform/native_channel.h"
#include "services/singbox/singbox_daemon.h"
#include "services/singbox/singbox_service.h"
#include "services/tray_service.h"
#include "shell/engine_wiring.h"
#include "shell/navigator.h"
#include "support/fake_system_proxy.h"
#include "support/panel_fixture.h"
#include "support/port_slot.h"
#include "support/standin_core.h"

#include <QFile>

#include <memory>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// The platform's own channel, counting the core starts and stops that go through it.
class CountingChannel : public native_channel::NativeChannel {
public:
    CountingChannel() : m_inner(native_channel::createPlatformChannel()) {}
    int starts = 0;
    int stops = 0;
    QCoro::Task<QVariant> invokeMethod(QString method, QVariantMap arguments) override {
        if (method == QLatin1String("start")) ++starts;
        if (method == QLatin1String("stop")) ++stops;
        co_return co_await m_inner->invokeMethod(method, arguments);
    }

private:
    std::shared_ptr<native_channel::NativeChannel> m_inner;
};

class HomeEndToEndFixture : public PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        // The stand-in as the imported core program; the sweep of stray cores then reaches
        // only this copy.
        const QString core = m_appDir.file(QStringLiteral("core.exe"));
        ASSERT_TRUE(QFile::copy(test_support::standinCorePath(), core));
        QFile::setPermissions(core, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ASSERT_TRUE(test_support::copyShippedRuleSets(m_appDir.path()));
        m_savedProgramData = qgetenv("ProgramData");
        qputenv("ProgramData", m_appDir.file(QStringLiteral("programdata")).toUtf8());
        SingboxDaemon::clearAvailabilityCache();
        native_channel::setChannel(m_channel);
        engine_wiring::install(m_core);
        TrayService::resetForTesting();
        Navigator::instance().replaceAll(Route::Loading);
    }
    void TearDown() override {
        try {
            test_support::waitFor(m_core.stop());
        } catch (...) {
        }
        native_channel::setChannel(nullptr);
        qputenv("ProgramData", m_savedProgramData);
        SingboxDaemon::clearAvailabilityCache();
        TrayService::resetForTesting();
        Navigator::instance().replaceAll(Route::Loading);
        PanelFixture::TearDown();
    }

    std::shared_ptr<CountingChannel> m_channel = std::make_shared<CountingChannel>();
    // The cores run on ports of this process alone (the engine's own ranges are shared).
    test_support::PortSlot m_ports;
    // The client's engine, as the session would hand it to the screens.
    SingboxService m_core{m_ports.options()};
    FakeSystemProxy m_proxy;
    QByteArray m_savedProgramData;
};
