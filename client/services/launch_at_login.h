#pragma once
// The operating system's launch-at-login entry of the client, through the native layer,
// and whether this process was started by it.
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

class LaunchAtLogin {
public:
    // Set by detect() before the application starts; the silent-launch path clears it.
    static inline bool launchedAtLogin = false;

    static QCoro::Task<void> detect(QStringList arguments);
    static QCoro::Task<bool> isEnabled();
    // Fails with the native layer's message.
    static QCoro::Task<void> setEnabled(bool enabled);

private:
    static QString entryName();
};
