#pragma once
// The native layer on Windows: the core in a job object that ends with the client, watched
// for an exit of its own, stopped by a console break and then terminated; launch at login
// through the Run key; installed applications from the uninstall keys. The Win32 work is
// in platform/windows (no Qt); this is its face on the client's event loop.
#include "platform/native_channel.h"

#include <QObject>
#include <QString>

#include <memory>

namespace win_native {
class CoreProcess;
}

namespace native_channel {

struct WindowsChannelOptions {
    // The program a launch-at-login entry runs. Empty: this process's executable.
    QString executable;
    // How long a stopped core has after the break before it is terminated.
    unsigned stopGraceMs = 5000;
    // How long "start" watches a new core before it answers; a core that ends within it fails
    // the start as an early exit. 0 reports only a core that has already ended and leaves the
    // rest to the engine's own settle test.
    unsigned earlyExitWatchMs = 0;
};

class WindowsNativeChannel : public NativeChannel {
public:
    explicit WindowsNativeChannel(WindowsChannelOptions options = {});
    ~WindowsNativeChannel() override;

    QCoro::Task<QVariant> invokeMethod(QString method, QVariantMap arguments = {}) override;

private:
    QCoro::Task<QVariant> start(QVariantMap arguments);
    QCoro::Task<void> stop();

    WindowsChannelOptions m_options;
    // Exit reports cross over to the event loop through this object; declared before the
    // core so that it outlives the core's last report.
    std::unique_ptr<QObject> m_context;
    std::shared_ptr<win_native::CoreProcess> m_core;
    unsigned long m_corePid = 0;
};

}  // namespace native_channel
