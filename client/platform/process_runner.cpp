#include "platform/process_runner.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <QCoro/QCoroSignal>

#include <memory>

namespace process_runner {
namespace {

class QtProcessRunner final : public ProcessRunner {
public:
    QCoro::Task<ProcessResult> run(ProcessSpec spec) override {
        auto process = std::make_unique<QProcess>();
        if (!spec.extraEnvironment.isEmpty()) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            for (const auto& [name, value] : spec.extraEnvironment) env.insert(name, value);
            process->setProcessEnvironment(env);
        }
        if (spec.inShell) {
#ifdef Q_OS_WIN
            QStringList args{QStringLiteral("/c"), spec.program};
            args += spec.arguments;
            process->setProgram(QStringLiteral("cmd.exe"));
            process->setArguments(args);
#else
            // sh -c 'exec "$0" "$@"' keeps every argument a single word.
            QStringList args{QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$@\""), spec.program};
            args += spec.arguments;
            process->setProgram(QStringLiteral("/bin/sh"));
            process->setArguments(args);
#endif
        } else {
            process->setProgram(spec.program);
            process->setArguments(spec.arguments);
        }

        bool startFailed = false;
        QString startError;
        QObject::connect(process.get(), &QProcess::errorOccurred, process.get(),
                         [&](QProcess::ProcessError error) {
                             if (error == QProcess::FailedToStart) {
                                 startFailed = true;
                                 startError = process->errorString();
                             }
                         });
        process->start();
        if (!process->waitForStarted(10000) || startFailed) {
            throw ProcessStartError(("process " + spec.program + " not started: " +
                                     (startError.isEmpty() ? process->errorString() : startError))
                                        .toStdString());
        }

        bool timedOut = false;
        QTimer timer;
        timer.setSingleShot(true);
        if (spec.timeout) {
            QObject::connect(&timer, &QTimer::timeout, process.get(), [&] {
                timedOut = true;
                process->kill();
            });
            timer.start(spec.timeout->count());
        }
        if (process->state() != QProcess::NotRunning) {
            co_await qCoro(process.get(), &QProcess::finished);
        }
        timer.stop();
        if (timedOut) {
            throw ProcessTimeoutError(("process " + spec.program + " timed out after " +
                                       QString::number(spec.timeout->count()) + " ms")
                                          .toStdString());
        }
        ProcessResult result;
        result.exitCode = process->exitStatus() == QProcess::CrashExit ? -1 : process->exitCode();
        result.standardOutput = process->readAllStandardOutput();
        result.standardError = process->readAllStandardError();
        co_return result;
    }
};

QtProcessRunner& defaultRunner() {
    static QtProcessRunner instance;
    return instance;
}

ProcessRunner* g_runner = nullptr;

}  // namespace

ProcessRunner& runner() { return g_runner ? *g_runner : defaultRunner(); }

void setRunner(ProcessRunner* r) { g_runner = r; }

QString describe(const ProcessSpec& spec) {
    QString text = spec.program;
    for (const auto& a : spec.arguments) text += QStringLiteral(" [") + a + QStringLiteral("]");
    for (const auto& [n, v] : spec.extraEnvironment) text += QStringLiteral(" env ") + n + "=" + v;
    if (spec.timeout) text += QStringLiteral(" timeout=") + QString::number(spec.timeout->count());
    if (spec.inShell) text += QStringLiteral(" shell");
    return text;
}

}  // namespace process_runner
