#include "platform/windows/qt/windows_native_channel.h"

#include "platform/core_output.h"
#include "platform/windows/native_layer_win.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <shlobj.h>

namespace native_channel {

namespace {

QString fromWide(const std::wstring& text) { return QString::fromStdWString(text); }

// Whether this process may bring up a TUN adapter: an elevated token.
bool isElevated() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
                          elevation.TokenIsElevated != 0;
    CloseHandle(token);
    return elevated;
}

}  // namespace

std::shared_ptr<NativeChannel> createPlatformChannel() { return std::make_shared<WindowsNativeChannel>(); }

WindowsNativeChannel::WindowsNativeChannel(WindowsChannelOptions options)
    : m_options(std::move(options)), m_context(std::make_unique<QObject>()) {}

WindowsNativeChannel::~WindowsNativeChannel() {
    // The core never outlives the layer that started it (the job would end it with the
    // process anyway; this ends it with the layer).
    m_core.reset();
}

QCoro::Task<QVariant> WindowsNativeChannel::invokeMethod(QString method, QVariantMap arguments) {
    if (method == QStringLiteral("start")) co_return co_await start(arguments);
    if (method == QStringLiteral("stop")) {
        co_await stop();
        co_return QVariant();
    }
    if (method == QStringLiteral("isRunning")) co_return QVariant(m_core && m_core->isRunning());
    if (method == QStringLiteral("quitting")) co_return QVariant();
    // Whether a TUN core can start here without the privileged service.
    if (method == QStringLiteral("tunAvailable")) co_return QVariant(isElevated());
    if (method == QStringLiteral("installBinary")) {
        const QString path = QDir::toNativeSeparators(arguments.value(QStringLiteral("path")).toString());
        co_return QVariant(!path.isEmpty() && win_native::installBinary(path.toStdWString()));
    }
    if (method == QStringLiteral("getInstalledApps")) {
        QVariantList apps;
        for (const auto& app : win_native::installedApps()) {
            QVariantMap entry;
            entry.insert(QStringLiteral("packageName"), fromWide(app.packageName));
            entry.insert(QStringLiteral("appName"), fromWide(app.appName));
            entry.insert(QStringLiteral("icon"), fromWide(app.icon));
            apps << entry;
        }
        co_return apps;
    }
    if (method == QStringLiteral("getLaunchAtLogin"))
        co_return QVariant(
            win_native::getLaunchAtLogin(arguments.value(QStringLiteral("name")).toString().toStdWString()));
    if (method == QStringLiteral("setLaunchAtLogin")) {
        const QString executable = QDir::toNativeSeparators(
            m_options.executable.isEmpty() ? QCoreApplication::applicationFilePath() : m_options.executable);
        std::wstring error;
        if (!win_native::setLaunchAtLogin(arguments.value(QStringLiteral("name")).toString().toStdWString(),
                                          arguments.value(QStringLiteral("enabled")).toBool(),
                                          executable.toStdWString(), &error)) {
            throw PlatformError(QStringLiteral("AUTOSTART_FAILED"), fromWide(error));
        }
        co_return QVariant();
    }
    throw NotImplementedError(method);
}

QCoro::Task<QVariant> WindowsNativeChannel::start(QVariantMap arguments) {
    const QString binary = QDir::toNativeSeparators(arguments.value(QStringLiteral("binaryPath")).toString());
    const QString config = QDir::toNativeSeparators(arguments.value(QStringLiteral("configPath")).toString());
    if (binary.isEmpty() || config.isEmpty())
        throw PlatformError(QStringLiteral("INVALID_ARGUMENTS"),
                            QStringLiteral("binaryPath and configPath are required"));
    // TUN mode without the privileged service needs an elevated client; this layer does not
    // raise a prompt of its own.
    if (arguments.value(QStringLiteral("tunMode")).toBool() && !isElevated()) {
        throw PlatformError(QStringLiteral("TUN_UNAVAILABLE"),
                            QStringLiteral("TUN mode needs the client to run as administrator"));
    }
    if (m_core) co_await stop();

    auto core = std::make_shared<win_native::CoreProcess>();
    QPointer<QObject> context = m_context.get();
    core->setExitHandler([this, context](DWORD pid, DWORD code) {
        // A pool thread: the news crosses to the event loop, where a core replaced or stopped
        // since then no longer counts.
        QMetaObject::invokeMethod(
            context.data(),
            [this, pid, code] {
                if (pid != m_corePid) return;
                m_corePid = 0;
                reportCoreExit(static_cast<int>(code));
            },
            Qt::QueuedConnection);
    });
    // The core's output reaches the log like every other line, masked there; the sink runs
    // on a reader thread, so the bytes cross to the event loop to be cut into lines.
    auto output = std::make_shared<core_output::LineLog>();
    core->setOutputSink([context, output](std::string_view bytes) {
        QObject* target = context.data();
        if (!target) return;
        const QByteArray piece(bytes.data(), static_cast<qsizetype>(bytes.size()));
        QMetaObject::invokeMethod(
            target,
            [output, piece] {
                if (piece.isEmpty()) output->finish();
                else output->feed(piece);
            },
            Qt::QueuedConnection);
    });
    win_native::CoreProcess::StartError error;
    if (!core->start(binary.toStdWString(), config.toStdWString(), &error, m_options.earlyExitWatchMs)) {
        using Failure = win_native::CoreProcess::StartFailure;
        switch (error.kind) {
        case Failure::ProgramMissing: throw PlatformError(kProgramMissing, fromWide(error.text));
        case Failure::EarlyExit:
            throw PlatformError(kEarlyExit, fromWide(error.text), QVariant(static_cast<qint64>(error.exitCode)));
        default: throw PlatformError(kStartRefused, fromWide(error.text));
        }
    }
    m_core = core;
    m_corePid = core->processId();
    co_return QVariant(true);
}

QCoro::Task<void> WindowsNativeChannel::stop() {
    std::shared_ptr<win_native::CoreProcess> core = std::move(m_core);
    m_core.reset();
    m_corePid = 0;
    if (!core) co_return;
    // The break and the grace period wait on a worker, so the event loop goes on meanwhile.
    // The future is a named local: GCC 12 ends temporaries of a co_await expression early.
    const unsigned grace = m_options.stopGraceMs;
    QFuture<void> stopped = QtConcurrent::run([core, grace] { core->stop(grace); });
    co_await stopped;
}

}  // namespace native_channel
