#pragma once
// The desktop's proxy setting kept by the real gsettings in a store of the test's own (its
// key-file back end in a temporary folder), so that what the client's Linux layer writes is
// read and checked by the tool itself. The environment of this process points there while
// the object lives; the client's gsettings processes inherit it.
#include "platform/process_runner.h"

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <optional>
#include <vector>

namespace test_support {

class DesktopSettings {
public:
    DesktopSettings() : m_savedBackend(qgetenv("GSETTINGS_BACKEND")), m_savedConfig(qgetenv("XDG_CONFIG_HOME")) {
        m_hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("GSETTINGS_BACKEND", "keyfile");
        qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8());
    }
    ~DesktopSettings() {
        if (m_savedBackend.isEmpty()) qunsetenv("GSETTINGS_BACKEND");
        else qputenv("GSETTINGS_BACKEND", m_savedBackend);
        if (m_hadConfig) qputenv("XDG_CONFIG_HOME", m_savedConfig);
        else qunsetenv("XDG_CONFIG_HOME");
    }
    DesktopSettings(const DesktopSettings&) = delete;
    DesktopSettings& operator=(const DesktopSettings&) = delete;

    // The tool and the desktop's proxy schemas are installed (scripts/install-deps.sh).
    static bool available() {
        if (QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty()) return false;
        QProcess probe;
        probe.start(QStringLiteral("gsettings"),
                    {QStringLiteral("list-keys"), QStringLiteral("org.gnome.system.proxy")});
        return probe.waitForFinished(30000) && probe.exitCode() == 0;
    }

    // One key as gsettings takes it on its command line ("http", "host", "'10.1.2.3'"); a
    // schema of "" is the proxy's own (its mode).
    bool set(const QString& schema, const QString& key, const QString& value) const {
        return run({QStringLiteral("set"), schemaName(schema), key, value}).has_value();
    }
    // Every key of the setting as gsettings prints it, one per line.
    QString dump() const {
        return run({QStringLiteral("list-recursively"), QStringLiteral("org.gnome.system.proxy")}).value_or(QString());
    }
    QString folder() const { return m_dir.path(); }

private:
    static QString schemaName(const QString& schema) {
        return schema.isEmpty() ? QStringLiteral("org.gnome.system.proxy")
                                : QStringLiteral("org.gnome.system.proxy.") + schema;
    }
    static std::optional<QString> run(const QStringList& arguments) {
        QProcess gsettings;
        gsettings.start(QStringLiteral("gsettings"), arguments);
        if (!gsettings.waitForFinished(30000) || gsettings.exitCode() != 0) return std::nullopt;
        return QString::fromUtf8(gsettings.readAllStandardOutput());
    }

    QTemporaryDir m_dir;
    QByteArray m_savedBackend;
    QByteArray m_savedConfig;
    bool m_hadConfig = false;
};

// Hands every job to the runner installed before it (the real one, unless a test installed
// another) and keeps a list of them, so a test sees how many processes a step started.
class CountingRunner : public process_runner::ProcessRunner {
public:
    CountingRunner() : m_next(process_runner::runner()) { process_runner::setRunner(this); }
    ~CountingRunner() override { process_runner::setRunner(nullptr); }

    std::vector<process_runner::ProcessSpec> calls;

    QCoro::Task<process_runner::ProcessResult> run(process_runner::ProcessSpec job) override {
        calls.push_back(job);
        co_return co_await m_next.run(std::move(job));
    }
    // Each job as "PROGRAM ARG...".
    QStringList commands() const {
        QStringList out;
        for (const auto& job : calls) out << job.program + QLatin1Char(' ') + job.arguments.join(QLatin1Char(' '));
        return out;
    }

private:
    process_runner::ProcessRunner& m_next;
};

}  // namespace test_support
