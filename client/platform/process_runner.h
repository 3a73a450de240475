#pragma once
// Running outside programs (the core's check, PowerShell, tasklist, taskkill, reg, gsettings).
// Product code builds a ProcessSpec and hands it to the installed runner; tests install a
// recording fake and compare the jobs byte for byte.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace process_runner {

struct ProcessSpec {
    QString program;
    QStringList arguments;
    // Added to the client's own environment; values travel outside the command line, so no
    // path can change what the command does.
    QList<QPair<QString, QString>> extraEnvironment;
    // Empty: wait as long as the program runs.
    std::optional<std::chrono::milliseconds> timeout;
    // Started through the command shell (cmd /c on Windows, sh -c elsewhere).
    bool inShell = false;

    bool operator==(const ProcessSpec&) const = default;
};

struct ProcessResult {
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

// The program could not be started at all.
class ProcessStartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The time limit passed before the program ended; the program is killed.
class ProcessTimeoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    virtual QCoro::Task<ProcessResult> run(ProcessSpec job) = 0;
};

// The installed runner (a QProcess one unless a test installed another).
ProcessRunner& runner();
// Installs a runner the caller keeps alive; nullptr restores the default one.
void setRunner(ProcessRunner* runner);

// Text of a job for log lines and test failure output.
QString describe(const ProcessSpec& job);

}  // namespace process_runner
