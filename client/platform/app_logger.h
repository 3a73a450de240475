#pragma once
// The process-wide logger: boxed, coloured console output and an in-memory ring of the
// last 500 cleaned events for the debug-log page and the error screen.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <deque>
#include <optional>
#include <vector>

enum class LogLevel { trace, debug, info, warning, error, fatal };

struct LogEntry {
    QDateTime time;
    LogLevel level;
    QString message;

    // hh:mm:ss in local time.
    QString timeStr() const;
};

class LogBuffer {
public:
    static constexpr int kCapacity = 500;

    static LogBuffer& instance();

    void add(LogLevel level, const QString& message);
    std::vector<LogEntry> entries() const;
    void clear();
    // Named after the debug page's action; "export" is a C++ keyword.
    QString exportText() const;
    // Base64 of the gzip stream of the export; nothing when the export is blank.
    std::optional<QString> exportCompressed() const;

private:
    LogBuffer() = default;
    std::deque<LogEntry> m_entries;
};

namespace app_logger {

class Logger {
public:
    void debug(const QString& message) { log(LogLevel::debug, message); }
    void info(const QString& message) { log(LogLevel::info, message); }
    void warning(const QString& message) { log(LogLevel::warning, message); }
    void error(const QString& message) { log(LogLevel::error, message); }
    void log(LogLevel level, const QString& message);

    // Console output is on by default; tests that flood the logger turn it off.
    void setConsoleEnabled(bool on) { m_console = on; }

private:
    bool m_console = true;
};

Logger& appLogger();

// One component's lines in the log. A file names its component once ("[Tag] message" on
// every line it writes), so no line can spell the tag differently from the rest.
class LogArea {
public:
    constexpr explicit LogArea(const char* tag) : m_tag(tag) {}

    void debug(const QString& message) const { log(LogLevel::debug, message); }
    void info(const QString& message) const { log(LogLevel::info, message); }
    void warning(const QString& message) const { log(LogLevel::warning, message); }
    void error(const QString& message) const { log(LogLevel::error, message); }
    void log(LogLevel level, const QString& message) const { appLogger().log(level, tagged(message)); }

    // The line as logged, for a text that also goes elsewhere (a task's name, an error).
    QString tagged(const QString& message) const;

private:
    const char* m_tag;
};

// The boxed lines the printer makes of one event, colour sequences included.
QStringList formatBoxed(LogLevel level, const QString& message);
// The emoji that begins each line of a level's events (none for trace).
QString levelSymbol(LogLevel level);

// The output stage: prints the lines and adds the cleaned event to the buffer.
class BufferedOutput {
public:
    static void output(LogLevel level, const QStringList& lines, bool toConsole = true);
    // The lines as they reach the buffer; empty when the event adds nothing.
    static QStringList clean(const QStringList& lines);
};

// Secrets only known at run time. The sign-in screen and the home screen register the
// current sign-in token and subscription token as soon as they have them; from then on every
// log line shows "***" wherever the value appears. Registering a kind again replaces its old
// value; an empty value forgets it. Values shorter than kMinSecretLength are not taken, since
// masking them would garble ordinary text.
enum class SecretKind { signInToken, subscriptionToken };
constexpr qsizetype kMinSecretLength = 6;
void registerSecret(SecretKind kind, const QString& value);
void forgetSecrets();

// The text without the colour sequences a terminal program writes ("\x1B[31m" and the like).
QString withoutTerminalColours(const QString& text);

// For every URL that reaches a log line: a share link becomes "scheme://***" as a whole;
// otherwise user information, query values and the token segment of a "/s/<token>" path
// become "***", so a subscription token or a panel secret is never written in the clear.
QString redactUrl(const QString& url);
// Every log line passes through this: the registered secrets, every URL found in the text
// as above, bare "?token=" values and "/s/" tokens, and e-mail addresses (first character
// and domain kept).
QString redact(const QString& text);

}  // namespace app_logger
