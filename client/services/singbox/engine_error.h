#pragma once
// The one failure the engine throws (the core's lifecycle, the privileged service, the core
// program's import): what went wrong as a kind, which screens choose their toasts and
// retries by, and the text the user reads, already translated. The text is for showing and
// logging only; nothing reads it for its meaning, since it is worded in the user's language
// and partly by the system.
#include <QString>

#include <exception>
#include <stdexcept>

class EngineError : public std::runtime_error {
public:
    enum class Kind {
        // The user said no to the administrator prompt.
        ElevationDeclined,
        // The privileged service's program is not beside the client, or it is not installed.
        ServiceMissing,
        // The service can only be installed from the installed program folder.
        ServiceNeedsInstaller,
        // The service or its elevated step failed otherwise.
        ServiceFailed,
        // The core's own test refused the generated configuration.
        ConfigRefused,
        // The core ended right after its start.
        EarlyExit,
        // The core's program is not there (also after an import from the assets), or could
        // not be made ready to run.
        ProgramMissing,
        // The system, the native layer or the service would not start the core.
        StartRefused,
        // A step did not answer within its limit.
        TimedOut,
        // Asked of a core that does not run.
        NotRunning,
        // Anything else: a file that could not be written, a download that failed.
        Failed,
    };

    EngineError(Kind kind, const QString& text) : std::runtime_error(text.toStdString()), m_kind(kind), m_text(text) {}

    Kind kind() const { return m_kind; }
    const QString& text() const { return m_text; }

    // The kind of any failure: an engine error's own, Failed for every other.
    static Kind kindOf(const std::exception& e) {
        const auto* engine = dynamic_cast<const EngineError*>(&e);
        return engine ? engine->kind() : Kind::Failed;
    }

private:
    Kind m_kind;
    QString m_text;
};
