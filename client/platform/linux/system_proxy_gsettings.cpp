#include "platform/system_proxy.h"

#include "platform/app_logger.h"
#include "platform/process_runner.h"

#include <optional>
#include <stdexcept>

namespace {
const app_logger::LogArea kLog("SystemProxy");
}  // namespace

namespace system_proxy {
namespace {

// GNOME-family desktops keep the proxy in these schemas; programs that follow the desktop
// read them. Without gsettings there is no desktop proxy to change.
const QLatin1String kRoot("org.gnome.system.proxy");
const QLatin1String kMode("mode");
// The keys the client writes, in the order it writes them; "mode" comes last when it turns
// the proxy on, so no moment names a half-written proxy.
const char* const kProxyKeys[] = {"http.host", "http.port", "https.host", "https.port"};

// A string in the text form gsettings prints and reads: quoted, so that any host (one that
// begins with a quote, or reads as another type) is taken as it is.
QString quoted(const QString& text) {
    QString out = QStringLiteral("'");
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('\'')) out += QLatin1Char('\\');
        out += c;
    }
    return out + QLatin1Char('\'');
}

// The text of a string value as gsettings prints it ('text', or "text" when it holds a single
// quote, with backslash escapes); anything else unchanged.
QString unquoted(const QString& value) {
    if (value.size() < 2) return value;
    const QChar quote = value.front();
    if ((quote != QLatin1Char('\'') && quote != QLatin1Char('"')) || value.back() != quote) return value;
    QString out;
    for (qsizetype i = 1; i + 1 < value.size(); ++i) {
        QChar c = value[i];
        if (c != QLatin1Char('\\') || i + 2 >= value.size()) {
            out += c;
            continue;
        }
        c = value[++i];
        switch (c.unicode()) {
        case 'a': out += QLatin1Char('\a'); break;
        case 'b': out += QLatin1Char('\b'); break;
        case 'f': out += QLatin1Char('\f'); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'v': out += QLatin1Char('\v'); break;
        case 'u':
        case 'U': {
            const qsizetype digits = c == QLatin1Char('u') ? 4 : 8;
            bool ok = false;
            const uint code = value.mid(i + 1, digits).toUInt(&ok, 16);
            if (ok && i + digits + 1 < value.size()) {
                const char32_t wide = code;
                out += QString::fromUcs4(&wide, 1);
                i += digits;
            } else {
                out += c;
            }
            break;
        }
        default: out += c;
        }
    }
    return out;
}

// "http.host" -> the schema org.gnome.system.proxy.http and its key "host".
std::pair<QString, QString> schemaAndKey(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return {kRoot, name};
    return {kRoot + QLatin1Char('.') + name.left(dot), name.mid(dot + 1)};
}

class GsettingsProxy final : public SystemProxy {
public:
    Values httpProxyValues(const QString& host, int port) const override {
        Values values;
        for (const char* protocol : {"http", "https"}) {
            values[QLatin1String(protocol) + QStringLiteral(".host")] = quoted(host);
            values[QLatin1String(protocol) + QStringLiteral(".port")] = QString::number(port);
        }
        values[kMode] = quoted(QStringLiteral("manual"));
        return values;
    }

    QCoro::Task<void> setHttpProxy(QString host, int port) override {
        // Arguments of an awaited call are named first: temporaries inside a co_await
        // expression are not destroyed reliably by this compiler.
        Values values = httpProxyValues(host, port);
        co_await write(std::move(values));
    }

    QCoro::Task<void> restore(Values values) override { co_await write(std::move(values)); }

    QCoro::Task<void> clear() override {
        Values off;
        off[kMode] = quoted(QStringLiteral("none"));
        co_await write(std::move(off));
    }

    // One gsettings run reads the whole setting: every further process costs a start that a
    // loaded machine makes slow, and the clear after a core's death waits for it.
    QCoro::Task<std::optional<Setting>> current() override {
        process_runner::ProcessSpec job;
        job.program = QStringLiteral("gsettings");
        job.arguments = {QStringLiteral("list-recursively"), kRoot};
        job.timeout = std::chrono::seconds(5);
        process_runner::ProcessResult result;
        try {
            result = co_await process_runner::runner().run(job);
        } catch (const process_runner::ProcessStartError&) {
            co_return std::nullopt;
        }
        // A desktop without these schemas.
        if (result.exitCode != 0) co_return std::nullopt;
        // Lines "SCHEMA KEY VALUE"; the value may hold spaces, never a line break.
        Values all;
        for (const QByteArray& raw : result.standardOutput.split('\n')) {
            const QString line = QString::fromUtf8(raw);
            const qsizetype first = line.indexOf(QLatin1Char(' '));
            const qsizetype second = first < 0 ? -1 : line.indexOf(QLatin1Char(' '), first + 1);
            if (second < 0) continue;
            const QString schema = line.left(first);
            if (schema != kRoot && !schema.startsWith(kRoot + QLatin1Char('.'))) continue;
            const QString key = line.mid(first + 1, second - first - 1);
            all[schema == kRoot ? key : schema.mid(kRoot.size() + 1) + QLatin1Char('.') + key] = line.mid(second + 1);
        }
        const auto mode = all.find(kMode);
        if (mode == all.end()) co_return std::nullopt;
        Setting setting;
        setting.enabled = unquoted(mode->second) != QLatin1String("none");
        for (const QString& name : written()) {
            if (const auto found = all.find(name); found != all.end()) setting.values[name] = found->second;
        }
        if (unquoted(mode->second) != QLatin1String("manual")) co_return setting;
        // A manual setting names a proxy per protocol; an empty host leaves that one direct.
        for (const char* protocol : {"http", "https", "ftp", "socks"}) {
            const QString host = unquoted(all[QLatin1String(protocol) + QStringLiteral(".host")]);
            if (host.isEmpty()) continue;
            const QString port = all[QLatin1String(protocol) + QStringLiteral(".port")];
            setting.servers << host + QLatin1Char(':') + (port.isEmpty() ? QStringLiteral("0") : port);
        }
        co_return setting;
    }

private:
    static QStringList written() {
        QStringList names{kMode};
        for (const char* name : kProxyKeys) names << QLatin1String(name);
        return names;
    }

    // The keys one gsettings run each, one after the other: the tool changes one key a run,
    // and a settings store without a writer of its own (a key file) keeps only the last of two
    // runs that overlap. A mode that ends the proxy goes first, one that turns it on last.
    static QCoro::Task<void> write(Values values) {
        std::vector<std::pair<QString, QString>> order;
        std::optional<QString> mode;
        for (const auto& [name, value] : values) {
            if (name == kMode) {
                mode = value;
            } else if (written().contains(name)) {
                order.emplace_back(name, value);
            } else {
                kLog.warning(QStringLiteral("not a key of the desktop's proxy setting, left out: ") + name);
            }
        }
        if (mode) {
            if (unquoted(*mode) == QLatin1String("manual")) order.emplace_back(kMode, *mode);
            else order.insert(order.begin(), {kMode, *mode});
        }
        for (const auto& step : order) {
            const std::pair<QString, QString> where = schemaAndKey(step.first);
            if (!co_await set(where.first, where.second, step.second)) co_return;
        }
    }

    // False when gsettings is not there at all.
    static QCoro::Task<bool> set(QString schema, QString key, QString value) {
        process_runner::ProcessSpec job;
        job.program = QStringLiteral("gsettings");
        job.arguments = {QStringLiteral("set"), schema, key, value};
        job.timeout = std::chrono::seconds(5);
        process_runner::ProcessResult result;
        try {
            result = co_await process_runner::runner().run(job);
        } catch (const process_runner::ProcessStartError&) {
            kLog.debug(QStringLiteral("gsettings not available, desktop proxy unchanged"));
            co_return false;
        }
        if (result.exitCode != 0) {
            throw std::runtime_error(("gsettings set " + schema + " " + key +
                                      " failed: " + QString::fromUtf8(result.standardError).trimmed())
                                         .toStdString());
        }
        co_return true;
    }
};

}  // namespace

SystemProxy& platformFacility() {
    static GsettingsProxy facility;
    return facility;
}

}  // namespace system_proxy
