/*
 * Runs an external program as a coroutine and returns its exit code with both output streams. The
 * start is waited for by blocking the calling thread, the end by co_await, so that thread needs a
 * running event loop for the end and the time limit to be noticed. A failed start and a passed
 * limit are thrown, while a nonzero exit code is an ordinary result that the caller has to check.
 * Callers go through runner(), which prefers a replacement set with setRunner().
 */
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
    QCoro::Task<ProcessResult> run(ProcessSpec job) override {
        auto process = std::make_unique<QProcess>();
        if (!job.extraEnvironment.isEmpty()) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // Added on top of the inherited environment, so a name that is already there takes the
            // new value and the rest stays.
            for (const auto& [name, value] : job.extraEnvironment) env.insert(name, value);
            process->setProcessEnvironment(env);
        }
        if (job.inShell) {
#ifdef Q_OS_WIN
            QStringList args{QStringLiteral("/c"), job.program};
            args += job.arguments;
            process->setProgram(QStringLiteral("cmd.exe"));
            process->setArguments(args);
#else
            // sh -c 'exec "$0" "$@"' keeps every argument a single word.
            QStringList args{QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$@\""), job.program};
            args += job.arguments;
            process->setProgram(QStringLiteral("/bin/sh"));
            process->setArguments(args);
#endif
        } else {
            process->setProgram(job.program);
            process->setArguments(job.arguments);
        }

        bool startFailed = false;
        QString startError;
        // Connected before start(), because a failure can be reported while start() is still
        // running.
        QObject::connect(process.get(), &QProcess::errorOccurred, process.get(), [&](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) {
                startFailed = true;
                startError = process->errorString();
            }
        });
        process->start();
        if (!process->waitForStarted(10000) || startFailed) {
            throw ProcessStartError(("process " + job.program +
                                     " not started: " + (startError.isEmpty() ? process->errorString() : startError))
                                        .toStdString());
        }

        bool timedOut = false;
        QTimer timer;
        timer.setSingleShot(true);
        if (job.timeout) {
            // The kill makes the process finish, which resumes the co_await below; the flag then
            // tells this end from one of the program's own.
            QObject::connect(&timer, &QTimer::timeout, process.get(), [&] {
                timedOut = true;
                process->kill();
            });
            timer.start(job.timeout->count());
        }
        // A short program may have ended by now, and waiting for a finished signal that has
        // already gone out would never return.
        if (process->state() != QProcess::NotRunning) {
            co_await qCoro(process.get(), &QProcess::finished);
        }
        timer.stop();
        if (timedOut) {
            throw ProcessTimeoutError(
                ("process " + job.program + " timed out after " + QString::number(job.timeout->count()) + " ms")
                    .toStdString());
        }
        ProcessResult result;
        // After a crash exitCode() means nothing, so a program ended by a signal gives -1.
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

// For example, gsettings with the argument "set" and a limit of 5000 ms reads "gsettings [set]
// timeout=5000".
QString describe(const ProcessSpec& job) {
    QString text = job.program;
    for (const auto& a : job.arguments) text += QStringLiteral(" [") + a + QStringLiteral("]");
    for (const auto& [n, v] : job.extraEnvironment) text += QStringLiteral(" env ") + n + "=" + v;
    if (job.timeout) text += QStringLiteral(" timeout=") + QString::number(job.timeout->count());
    if (job.inShell) text += QStringLiteral(" shell");
    return text;
}

}  // namespace process_runner
