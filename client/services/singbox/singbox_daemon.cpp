/*
 * Talks to a local background service over loopback HTTP, and runs that service's program elevated
 * through PowerShell to install or remove it. HTTP calls all go through request, which reads port
 * and token from service.conf afresh, so a reinstalled service is found without restarting the
 * client. Failures leave as EngineError with a kind the caller can act on, while isAvailable and
 * coreState turn them into an answer instead. One process-wide cache holds the last availability
 * result, and install and uninstall empty it because both change what it would say.
 */
#include "services/singbox/singbox_daemon.h"

#include "models/json_readers.h"
#include "models/json_text.h"
#include "platform/app_logger.h"
#include "platform/http_client.h"
#include "platform/process_runner.h"
#include "platform/service_conf_trust.h"
#include "services/i18n.h"
#include "services/singbox/engine_error.h"
#include "services/singbox/shipped_layout.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTextStream>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTimer>
#include <nlohmann/json.hpp>

#include <stdexcept>

namespace {
const app_logger::LogArea kLog("SingboxDaemon");
}  // namespace

namespace {

using Json = nlohmann::ordered_json;

constexpr qint64 kReplyLimit = 64 * 1024;

// An empty result means that nothing was asked yet or the cache was cleared; takenAt has a meaning
// only beside a result.
struct AvailabilityCache {
    std::optional<bool> result;
    QDateTime takenAt;
};
// Shared by all callers without a lock, so the functions that touch it belong on one thread.
AvailabilityCache g_cache;

// The first part may hold either Windows separator: it is brought to '/' before joining, then the
// whole path gets the platform's own form.
QString joinPath(const QString& a, const QString& b) {
    return QDir::toNativeSeparators(QDir::fromNativeSeparators(a) + QLatin1Char('/') + b);
}

// A JSON string comes back without its quotes, so it can go straight into a message; anything else
// comes back as JSON text, so the number 5 gives "5".
QString textOf(const Json& value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(json_text::dump(value));
}

QString exceptionText(const std::exception& e) { return QString::fromUtf8(e.what()); }

}  // namespace

// Follows the running program's file name, so a renamed client looks for a service and a
// service.conf of its own.
QString SingboxDaemon::serviceName() { return serviceNameFor(QCoreApplication::applicationFilePath()); }

// The folder and an .exe ending in any case are dropped and the rest is lowercased:
// C:\Apps\Foo.EXE gives foo-ostrel.
QString SingboxDaemon::serviceNameFor(const QString& programPath) {
    // Either separator, whatever the platform this runs on.
    QString name = programPath;
    // With no separator in the path both searches give -1, and mid(0) keeps the whole name.
    name = name.mid(qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))) + 1);
    if (name.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive)) name.chop(4);
    return name.toLower() + QStringLiteral("-ostrel");
}

QString SingboxDaemon::exeDir() { return QDir::toNativeSeparators(QCoreApplication::applicationDirPath()); }

QString SingboxDaemon::serviceExePath() { return joinPath(exeDir(), QStringLiteral("ostrel.exe")); }

QString SingboxDaemon::coreBinaryPath() {
    return joinPath(exeDir(), QStringLiteral("data/") + QLatin1String(shipped_layout::kRunnerAssetFolder) +
                                  QStringLiteral("/assets/singbox/sing-box.exe"));
}

QString SingboxDaemon::confPath() {
    QString base = qEnvironmentVariable("ProgramData");
    // Covers an environment without the variable as well as one where it is empty.
    if (base.isEmpty()) base = QStringLiteral("C:\\ProgramData");
    return joinPath(base, serviceName() + QStringLiteral("/service.conf"));
}

// Gives a conf only when the file passes the owner check, opens, and holds a port from 1 to 65535
// and a token that is not empty. Every other case is nullopt, so callers see a single "no service"
// answer.
std::optional<SingboxDaemon::ServiceConf> SingboxDaemon::readConf() {
    const QString path = confPath();
    QFile file(path);
    if (!file.exists()) return std::nullopt;
    // A service.conf that any user could have written would hand its token and port to
    // whoever wrote it, so on Windows it must belong to SYSTEM or Administrators.
    if (!service_conf_trust::isTrusted(path)) {
        kLog.warning(QStringLiteral("service.conf not owned by the service, ignored"));
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    std::optional<int> port;
    QString token;
    const QString text = QString::fromUtf8(file.readAll());
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        if (line.startsWith(QStringLiteral("port="))) {
            bool ok = false;
            const int value = line.mid(5).toInt(&ok, 10);
            // The last port line wins, and an unreadable one also drops an earlier good value:
            // port=80 followed by port=x leaves no port, and the conf is rejected below.
            port = ok ? std::optional<int>(value) : std::nullopt;
        } else if (line.startsWith(QStringLiteral("token="))) {
            token = line.mid(6).trimmed();
        }
    }
    if (!port || *port < 1 || *port > 65535 || token.isEmpty()) return std::nullopt;
    return ServiceConf{*port, token};
}

// Sends one request and returns the reply's JSON object. A 200 reply whose body is empty, not JSON
// or not an object gives an empty object, so callers must check each key before reading it.
// Parameters are taken by value because a reference could dangle while the coroutine is suspended.
QCoro::Task<Json> SingboxDaemon::request(QString method, QString path, std::chrono::milliseconds timeout,
                                         std::optional<QByteArray> body) {
    const auto conf = readConf();
    if (!conf) throw EngineError(EngineError::Kind::ServiceMissing, QStringLiteral("daemon conf missing"));

    http::LaterPtr<QNetworkAccessManager> manager(new QNetworkAccessManager);
    // Keeps the loopback request off any proxy set for the application.
    manager->setProxy(QNetworkProxy::NoProxy);
    // The path follows the port directly, so it must bring its own leading slash.
    QNetworkRequest req(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(conf->port).arg(path)));
    req.setRawHeader("X-Auth-Token", conf->token.toUtf8());
    // The limit restarts with every bit of progress, so it bounds each stretch of silence;
    // the timer below bounds the whole exchange: the connect, the head and the whole body
    // each get the limit once.
    req.setTransferTimeout(static_cast<int>(timeout.count()));
    if (body) req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/plain; charset=utf-8"));

    http::LaterPtr<QNetworkReply> reply(body ? manager->sendCustomRequest(req, method.toLatin1(), *body)
                                             : manager->sendCustomRequest(req, method.toLatin1()));
    // The service answers a few dozen bytes; whatever answers with more is not it.
    http::limitReplySize(reply.get(), kReplyLimit);
    // Tells this timer's abort from the other ways a reply can end. An aborted reply also finishes
    // with an error, so the flag is checked first and gives TimedOut rather than a general
    // failure.
    bool overdue = false;
    QTimer whole;
    whole.setSingleShot(true);
    // The slot uses locals by reference. The timer is declared after them and so destroyed before
    // them, which means it cannot fire on locals that are gone.
    QObject::connect(&whole, &QTimer::timeout, reply.get(), [&] {
        overdue = true;
        reply->abort();
    });
    // A timeout of 1500 ms gives the whole exchange 4500 ms.
    whole.start(3 * timeout);
    if (!reply->isFinished()) co_await reply.get();
    whole.stop();
    if (overdue) {
        throw EngineError(EngineError::Kind::TimedOut, QStringLiteral("daemon request timed out after ") +
                                                           QString::number(3 * timeout.count()) +
                                                           QStringLiteral(" ms"));
    }
    if (http::exceededReplyLimit(reply.get())) {
        throw EngineError(EngineError::Kind::ServiceFailed, "daemon reply larger than " + http::sizeText(kReplyLimit));
    }

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray raw = reply->readAll();
    Json replyJson = Json::object();
    if (!raw.isEmpty()) {
        Json parsed = json_text::parseOrDiscarded(std::string_view(raw.constData(), raw.size()));
        if (parsed.is_object()) replyJson = std::move(parsed);
    }
    // The status attribute is missing when no HTTP answer came, for instance when nothing listens
    // on the port, and toInt then gives 0.
    if (status == 0) {
        throw EngineError(EngineError::Kind::ServiceFailed, "daemon request failed: " + reply->errorString());
    }
    if (status != 200) {
        // The service's own words tell more than the number: status 500 with {"error":"busy"}
        // gives "busy", with an empty body "daemon http 500".
        if (replyJson.contains("error") && !replyJson["error"].is_null()) {
            throw EngineError(EngineError::Kind::ServiceFailed, textOf(replyJson["error"]));
        }
        throw EngineError(EngineError::Kind::ServiceFailed, QStringLiteral("daemon http ") + QString::number(status));
    }
    co_return replyJson;
}

void SingboxDaemon::clearAvailabilityCache() { g_cache = {}; }

// True only when the conf is usable, /version names the protocol this client speaks and /status
// answers. A no is cached like a yes, so callers in the next 3 seconds do not each wait for the
// timeouts again. With force the cache is not read, but it is still refreshed.
QCoro::Task<bool> SingboxDaemon::isAvailable(bool force) {
    if (!force && g_cache.result && g_cache.takenAt.msecsTo(QDateTime::currentDateTime()) < 3000) {
        co_return *g_cache.result;
    }
    bool result = false;
    if (readConf()) {
        try {
            const Json version =
                co_await request(QStringLiteral("GET"), QStringLiteral("/version"), std::chrono::milliseconds(1500));
            // The const operator[] must not be used with a missing key, hence the contains test.
            // The conditional yields a temporary, whose life the reference extends.
            const Json& protocol = version.contains("protocol") ? version["protocol"] : Json();
            // Read without a cast: a number past the integer range must not be undefined.
            const std::optional<qint64> value = protocol.is_number() ? json_readers::amount(&protocol) : std::nullopt;
            if (value && *value == kProtocol) {
                // The content of this reply does not matter: request throws unless the answer is a
                // 200, and that skips the line setting the result.
                co_await request(QStringLiteral("GET"), QStringLiteral("/status"), std::chrono::milliseconds(1500));
                result = true;
            } else {
                kLog.warning(QStringLiteral("protocol mismatch: service=") +
                             (protocol.is_null() ? QStringLiteral("null") : textOf(protocol)) +
                             QStringLiteral(", app=") + QString::number(kProtocol));
            }
        } catch (const std::exception& e) {
            kLog.debug(QStringLiteral("not available: ") + app_logger::redact(exceptionText(e)));
        }
    }
    g_cache.result = result;
    // Taken after the requests, so the 3 seconds run from the answer and not from the question.
    g_cache.takenAt = QDateTime::currentDateTime();
    co_return result;
}

// An unknown state counts as not running here; a caller that must tell the two apart uses
// coreState.
QCoro::Task<bool> SingboxDaemon::isCoreRunning() {
    const std::optional<bool> state = co_await coreState();
    co_return state.value_or(false);
}

QCoro::Task<std::optional<bool>> SingboxDaemon::coreState() {
    try {
        const Json status = co_await request(QStringLiteral("GET"), QStringLiteral("/status"), std::chrono::seconds(3));
        // A reply without a boolean "running" says nothing about the core, so it counts as no
        // answer rather than as a no.
        if (!status.contains("running") || !status["running"].is_boolean()) co_return std::nullopt;
        co_return status["running"].get<bool>();
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

// Sends the path of the configuration, not its content, so the file must stay in place until the
// core has read it. Only "ok": true counts as success; a 200 reply without it throws.
QCoro::Task<void> SingboxDaemon::start(QString configPath) {
    const Json reply = co_await request(QStringLiteral("POST"), QStringLiteral("/start"), std::chrono::seconds(15),
                                        configPath.toUtf8());
    if (reply.contains("ok") && reply["ok"].is_boolean() && reply["ok"].get<bool>()) {
        kLog.debug(QStringLiteral("core started via daemon"));
        co_return;
    }
    if (reply.contains("error") && !reply["error"].is_null()) {
        throw EngineError(EngineError::Kind::ServiceFailed, textOf(reply["error"]));
    }
    throw EngineError(EngineError::Kind::ServiceFailed, QStringLiteral("daemon start failed"));
}

// Throws when the service does not answer or reports a failure; false means only that the reply
// did not say "graceful": true. The timeout is request's limit, so the default 20 seconds allow up
// to 60 for the whole exchange.
QCoro::Task<bool> SingboxDaemon::stop(std::chrono::milliseconds timeout) {
    const Json reply = co_await request(QStringLiteral("POST"), QStringLiteral("/stop"), timeout);
    const bool graceful = reply.contains("graceful") && reply["graceful"].is_boolean() && reply["graceful"].get<bool>();
    kLog.debug(QStringLiteral("core stopped via daemon (graceful=") +
               (graceful ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(")"));
    co_return graceful;
}

SingboxDaemon::ElevatedCommand SingboxDaemon::elevatedCommand(const QString& arguments) {
    // PowerShell also ends a quoted string at the typographic quotes, so doubling "'" alone
    // would not keep a hostile path from becoming code; environment variables are never parsed.
    ElevatedCommand command;
    command.program = QStringLiteral("powershell");
    // PassThru hands back the process object, which is what lets the script wait and pass on the
    // program's exit code. The catch turns a start that throws, such as a declined prompt, into
    // 223.
    command.arguments = {QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"), QStringLiteral("-Command"),
                         QStringLiteral("try { $p = Start-Process -FilePath $env:MR_SERVICE_EXE -ArgumentList "
                                        "$env:MR_SERVICE_ARGS -Verb RunAs -WindowStyle Hidden -PassThru; "
                                        "$p.WaitForExit(); exit $p.ExitCode } catch { exit 223 }")};
    // The two variable names must match the ones the script reads.
    command.environment = {{QStringLiteral("MR_SERVICE_EXE"), serviceExePath()},
                           {QStringLiteral("MR_SERVICE_ARGS"), arguments}};
    return command;
}

// Backslashes are counted rather than written until the next character shows whether a quote
// follows. C:\a only gains the outer quotes, while a\"b becomes "a\\\"b": one backslash makes 1 *
// 2 + 1 = 3 before the quote. An empty value gives "", which is still one argument.
QString SingboxDaemon::commandLineArgument(const QString& value) {
    QString out = QStringLiteral("\"");
    qsizetype backslashes = 0;
    for (const QChar c : value) {
        if (c == QLatin1Char('\\')) {
            ++backslashes;
            continue;
        }
        // Backslashes count only before a quote: there they are doubled, and the quote escaped.
        if (c == QLatin1Char('"')) out += QString(backslashes * 2 + 1, QLatin1Char('\\'));
        else out += QString(backslashes, QLatin1Char('\\'));
        backslashes = 0;
        out += c;
    }
    out += QString(backslashes * 2, QLatin1Char('\\'));
    return out + QLatin1Char('"');
}

QString SingboxDaemon::installArguments(const QString& name, const QString& core, const QString& gui) {
    return QStringLiteral("install --name ") + commandLineArgument(name) + QStringLiteral(" --core ") +
           commandLineArgument(core) + QStringLiteral(" --gui ") + commandLineArgument(gui);
}

QString SingboxDaemon::uninstallArguments(const QString& name) {
    return QStringLiteral("uninstall --name ") + commandLineArgument(name);
}

// Returns only on exit code 0; every other outcome throws, so code after the co_await can rely on
// the operation having succeeded.
QCoro::Task<void> SingboxDaemon::runElevated(QString arguments) {
    const ElevatedCommand command = elevatedCommand(arguments);
    process_runner::ProcessSpec job;
    job.program = command.program;
    job.arguments = command.arguments;
    job.extraEnvironment = command.environment;
    // The time the elevation prompt stays open counts too, since PowerShell waits for the prompt
    // as well as for the program.
    job.timeout = std::chrono::seconds(120);
    process_runner::ProcessResult result;
    try {
        result = co_await process_runner::runner().run(job);
    } catch (const process_runner::ProcessTimeoutError&) {
        throw EngineError(EngineError::Kind::TimedOut,
                          i18n::tr(QStringLiteral("singbox.service_op_failed"), {QStringLiteral("timeout")}));
    } catch (const process_runner::ProcessStartError& e) {
        // Here PowerShell itself did not start; what becomes of the service program arrives as an
        // exit code below.
        throw EngineError(EngineError::Kind::ServiceFailed,
                          i18n::tr(QStringLiteral("singbox.service_op_failed"), {exceptionText(e)}));
    }
    switch (result.exitCode) {
    case 0: co_return;
    // This code comes from the service program, as the script makes up no number but 223.
    case 3:
        throw EngineError(EngineError::Kind::ServiceNeedsInstaller,
                          i18n::tr(QStringLiteral("singbox.service_needs_installer")));
    // Produced by the catch block in elevatedCommand, so the number must be the same in both
    // places.
    case 223:
        throw EngineError(EngineError::Kind::ElevationDeclined, i18n::tr(QStringLiteral("singbox.auth_cancelled")));
    default:
        throw EngineError(EngineError::Kind::ServiceFailed,
                          i18n::tr(QStringLiteral("singbox.service_op_failed"),
                                   {QStringLiteral("exit ") + QString::number(result.exitCode)}));
    }
}

QCoro::Task<void> SingboxDaemon::install() {
    // Checked first so that no elevation prompt appears for a program that is not there.
    if (!QFileInfo::exists(serviceExePath())) {
        throw EngineError(EngineError::Kind::ServiceMissing, i18n::tr(QStringLiteral("singbox.service_exe_missing")));
    }
    co_await runElevated(installArguments(serviceName(), coreBinaryPath(),
                                          QDir::toNativeSeparators(QCoreApplication::applicationFilePath())));
    clearAvailabilityCache();
    // A finished installer does not yet mean a service that answers, so it is asked up to ten
    // times, 500 ms before each try: at least 5 seconds before giving up. Without force the first
    // no would be repeated from the cache for 3 seconds.
    for (int i = 0; i < 10; ++i) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(500);
        co_await timer;
        if (co_await isAvailable(true)) co_return;
    }
    throw EngineError(EngineError::Kind::ServiceFailed,
                      i18n::tr(QStringLiteral("singbox.service_op_failed"), {QStringLiteral("not reachable")}));
}

// A declined or failed run throws before the cache is cleared, so the cached answer then stays as
// it was.
QCoro::Task<void> SingboxDaemon::uninstall() {
    co_await runElevated(uninstallArguments(serviceName()));
    clearAvailabilityCache();
}
