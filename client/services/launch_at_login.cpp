/*
 * Reads and changes the launch-at-login entry through calls to the native layer, both naming the
 * entry by entryName(); the answers are not remembered between calls. detect() looks at the
 * command-line arguments instead.
 */
#include "services/launch_at_login.h"

#include "config.h"
#include "platform/app_logger.h"
#include "platform/native_channel.h"

#include <stdexcept>

namespace {
const app_logger::LogArea kLog("LaunchAtLogin");
}  // namespace

QString LaunchAtLogin::entryName() {
    // The name follows the configured title, so an entry made under one title is not the one asked
    // for after the title changes.
    const auto title = config::config().value(QStringLiteral("title"));
    return title && !title->isEmpty() ? *title : QStringLiteral("Mireth");
}

QCoro::Task<void> LaunchAtLogin::detect(QStringList arguments) {
    if (arguments.contains(QString::fromUtf8("--autostart"))) {
        launchedAtLogin = true;
        co_return;
    }
    kLog.info(QString::fromUtf8("launched at login: ") +
              (launchedAtLogin ? QString::fromUtf8("true") : QString::fromUtf8("false")));
}

QCoro::Task<bool> LaunchAtLogin::isEnabled() {
    try {
        QVariantMap arguments;
        arguments.insert(QString::fromUtf8("name"), entryName());
        const QVariant answer =
            co_await native_channel::channel().invokeMethod(QString::fromUtf8("getLaunchAtLogin"), arguments);
        co_return answer.isValid() && !answer.isNull() && answer.toBool();
    } catch (const std::exception& e) {
        // A failed query reads as off, so false does not prove that the entry is missing.
        kLog.warning(QString::fromUtf8("query failed: ") + app_logger::redact(QString::fromUtf8(e.what())));
    }
    co_return false;
}

QCoro::Task<void> LaunchAtLogin::setEnabled(bool enabled) {
    QVariantMap arguments;
    arguments.insert(QString::fromUtf8("name"), entryName());
    arguments.insert(QString::fromUtf8("enabled"), enabled);
    try {
        co_await native_channel::channel().invokeMethod(QString::fromUtf8("setLaunchAtLogin"), arguments);
    } catch (const native_channel::PlatformError& e) {
        // The code stands in for an empty message; failures of other types pass through unchanged.
        throw std::runtime_error((e.message().isEmpty() ? e.code() : e.message()).toStdString());
    }
}
