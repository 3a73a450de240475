#pragma once
// The native layer on Linux: the core runs as our child in its own process group, the
// installed applications come from the XDG desktop entries, and launch at login is an XDG
// autostart entry.
#include "platform/native_channel.h"

#include <QPointer>
#include <QProcess>
#include <QStringList>

#include <functional>

namespace native_channel {

struct LinuxChannelOptions {
    // Folders searched for applications/ and icons/, most important first. Empty: the XDG
    // data home followed by the XDG data folders.
    QStringList dataDirs;
    // Where autostart entries live. Empty: the XDG configuration home's "autostart".
    QString autostartDir;
    // The program an autostart entry runs. Empty: this process's executable.
    QString executable;
    // How long a stopped core has after SIGINT before it is killed.
    int stopGraceMs = 5000;
    // How long "start" watches a new core before it answers; a core that ends within it fails
    // the start as an early exit. 0 answers at once and leaves an early end to the engine's
    // own settle test.
    int earlyExitWatchMs = 0;
    // Whether this process can bring up a TUN device. Unset: root or CAP_NET_ADMIN.
    std::function<bool()> hasTunRights;
};

class LinuxNativeChannel : public NativeChannel {
public:
    explicit LinuxNativeChannel(LinuxChannelOptions options = {});
    ~LinuxNativeChannel() override;

    QCoro::Task<QVariant> invokeMethod(QString method, QVariantMap arguments = {}) override;

    // The launch-at-login entry file of a name (the name is reduced to a safe file name).
    QString autostartPath(const QString& name) const;

private:
    QCoro::Task<QVariant> start(QVariantMap arguments);
    QCoro::Task<void> stop();
    QVariant installedApps() const;
    void setLaunchAtLogin(const QString& name, bool enabled) const;

    LinuxChannelOptions m_options;
    QPointer<QProcess> m_core;
};

}  // namespace native_channel
