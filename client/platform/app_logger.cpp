/*
 * Takes each event through masking, framing, printing and cleaning into a bounded buffer.
 * Logger::log redacts the message, formatBoxed draws the frame, and BufferedOutput prints it and
 * stores the text that clean recovers from it. The buffer and the registered secrets are
 * process-wide, each behind its own mutex. A secret is masked in a line only if it was registered
 * before that line was logged, so the export redacts once more with the values known by then.
 */
#include "platform/app_logger.h"

#include <QMutex>
#include <QRegularExpression>

#include <zlib.h>

#include <cstdio>

QString LogEntry::timeStr() const { return time.toString(QStringLiteral("HH:mm:ss")); }

LogBuffer& LogBuffer::instance() {
    static LogBuffer buffer;
    return buffer;
}

namespace {
// Work moved off the event loop (reading a big subscription) logs from a pool thread.
QMutex& bufferMutex() {
    static QMutex mutex;
    return mutex;
}
}  // namespace

void LogBuffer::add(LogLevel level, const QString& message) {
    QMutexLocker lock(&bufferMutex());
    // The oldest entry leaves before the new one enters, so the size never passes kCapacity: with
    // 500 held, one goes and the count is 500 again.
    if (m_entries.size() >= static_cast<size_t>(kCapacity)) m_entries.pop_front();
    m_entries.push_back(LogEntry{QDateTime::currentDateTime(), level, message});
}

std::vector<LogEntry> LogBuffer::entries() const {
    QMutexLocker lock(&bufferMutex());
    // A copy, so the caller can walk it without the lock while other threads go on adding.
    return std::vector<LogEntry>(m_entries.begin(), m_entries.end());
}

void LogBuffer::clear() {
    QMutexLocker lock(&bufferMutex());
    m_entries.clear();
}

namespace {

QChar levelLetter(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return QLatin1Char('D');
    case LogLevel::info: return QLatin1Char('I');
    case LogLevel::warning: return QLatin1Char('W');
    case LogLevel::error: return QLatin1Char('E');
    // trace and fatal have no letter of their own and are exported as "?".
    default: return QLatin1Char('?');
    }
}

QByteArray gzip(const QByteArray& data) {
    // Zeroed fields leave zalloc and zfree null, which makes zlib use its default allocator.
    z_stream zs{};
    // windowBits 15 + 16 asks zlib for a gzip header and trailer.
    if (deflateInit2(&zs, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    QByteArray out;
    // Room for the largest possible result lets a single deflate call with Z_FINISH reach the end
    // of the stream; the surplus is cut off below.
    out.resize(static_cast<qsizetype>(deflateBound(&zs, static_cast<uLong>(data.size()))) + 32);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    const auto written = static_cast<qsizetype>(zs.total_out);
    // Called before the result is checked, so a failed run releases its state too.
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) return {};
    out.resize(written);
    return out;
}

}  // namespace

QString LogBuffer::exportText() const {
    QString out;
    // Runs over the copy from entries(), so the buffer's lock is not held while the lines are
    // masked.
    for (const auto& e : entries()) {
        // Masked again on the way out: a line may predate the secret it holds (a token is
        // registered only once the client has it), and what leaves the client is handed on.
        out += e.timeStr() + QStringLiteral(" [") + levelLetter(e.level) + QStringLiteral("] ") +
               app_logger::redact(e.message) + QLatin1Char('\n');
    }
    return out;
}

std::optional<QString> LogBuffer::exportCompressed() const {
    const QString text = exportText();
    if (text.trimmed().isEmpty()) return std::nullopt;
    return QString::fromLatin1(gzip(text.toUtf8()).toBase64());
}

namespace app_logger {

namespace {

QString levelColour(LogLevel level) {
    switch (level) {
    case LogLevel::trace: return QStringLiteral("\x1B[38;5;244m");
    case LogLevel::debug: return QStringLiteral("\x1B[38;5;250m");
    case LogLevel::info: return QStringLiteral("\x1B[38;5;12m");
    case LogLevel::warning: return QStringLiteral("\x1B[38;5;208m");
    case LogLevel::error: return QStringLiteral("\x1B[38;5;196m");
    case LogLevel::fatal: return QStringLiteral("\x1B[38;5;199m");
    }
    return {};
}

const QRegularExpression& ansiRe() {
    static const QRegularExpression re(QStringLiteral("\x1B\\[[0-9;]*m"));
    return re;
}
const QRegularExpression& decorationRe() {
    // Matches the top and bottom of a frame, lines of nothing but box characters. A message line
    // escapes it because symbol and text follow its border.
    static const QRegularExpression re(QStringLiteral("^[┌└├│─\\-+|]+\\s*$|^\x1B\\[[0-9;]*m[┌└├│─\\-+|]+"));
    return re;
}
const QRegularExpression& prefixRe() {
    // Takes the border and at most one space, so "│ 💡 text" becomes "💡 text" and deeper
    // indentation stays.
    static const QRegularExpression re(QStringLiteral("^[│|]\\s?"));
    return re;
}

}  // namespace

QString levelSymbol(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return QStringLiteral("🐛");
    case LogLevel::info: return QStringLiteral("💡");
    case LogLevel::warning: return QString::fromUtf8("\u26A0\uFE0F");
    case LogLevel::error: return QStringLiteral("⛔");
    case LogLevel::fatal: return QStringLiteral("👾");
    case LogLevel::trace: return {};
    }
    return {};
}

// Colours and resets each line on its own, so no colour runs on into the next. A two-line message
// gives four lines, and an empty one still gives three, since split returns one empty part.
QStringList formatBoxed(LogLevel level, const QString& message) {
    const QString colour = levelColour(level);
    const QString reset = QStringLiteral("\x1B[0m");
    const QString symbol = levelSymbol(level);
    QStringList lines;
    lines << colour + QStringLiteral("┌") + QString(119, QChar(0x2500)) + reset;
    for (const QString& line : message.split(QLatin1Char('\n'))) {
        lines << colour + QStringLiteral("│ ") + symbol + QLatin1Char(' ') + line + reset;
    }
    lines << colour + QStringLiteral("└") + QString(119, QChar(0x2500)) + reset;
    return lines;
}

QStringList BufferedOutput::clean(const QStringList& lines) {
    QStringList kept;
    for (QString line : lines) {
        // The colours go first: both patterns below look for the border at the start of the line,
        // where the colour sequence stands until now.
        line.remove(ansiRe());
        if (decorationRe().match(line).hasMatch()) continue;
        const auto m = prefixRe().match(line);
        if (m.hasMatch()) line.remove(m.capturedStart(), m.capturedLength());
        if (line.trimmed().isEmpty()) continue;
        kept << line;
    }
    return kept;
}

void BufferedOutput::output(LogLevel level, const QStringList& lines, bool toConsole) {
    if (toConsole) {
        // The whole frame goes out in one write rather than line by line, and the flush brings it
        // out even if the process dies right after.
        QByteArray out;
        for (const QString& line : lines) out += line.toUtf8() + '\n';
        std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stdout);
        std::fflush(stdout);
    }
    // The lines are joined again, so a message of many lines takes one place in the buffer.
    const QStringList kept = clean(lines);
    if (!kept.isEmpty()) LogBuffer::instance().add(level, kept.join(QLatin1Char('\n')));
}

void Logger::log(LogLevel level, const QString& message) {
    // Every line, whoever wrote it (the core's own output included), is masked here once.
    BufferedOutput::output(level, formatBoxed(level, redact(message)), m_console);
}

Logger& appLogger() {
    static Logger logger;
    return logger;
}

QString LogArea::tagged(const QString& message) const {
    // LogArea keeps only the pointer and reads it here on each call, so the tag's text must
    // outlive the area, as a string literal does.
    return QLatin1Char('[') + QLatin1String(m_tag) + QLatin1String("] ") + message;
}

namespace {

// One slot per SecretKind: 0 for the sign-in token, 1 for the subscription token. The slots are
// touched only with the mutex held, and an empty one masks nothing.
struct Secrets {
    QMutex mutex;
    QString values[2];
};

Secrets& secrets() {
    static Secrets s;
    return s;
}

// Share links carry the node's credential in every part (user, host parameters, or the
// whole Base64 body), so none of it is kept.
bool isShareLinkScheme(const QString& scheme) {
    static const QStringList schemes = {
        QStringLiteral("vmess"),  QStringLiteral("vless"),    QStringLiteral("trojan"),    QStringLiteral("ss"),
        QStringLiteral("ssr"),    QStringLiteral("hysteria"), QStringLiteral("hysteria2"), QStringLiteral("hy2"),
        QStringLiteral("tuic"),   QStringLiteral("anytls"),   QStringLiteral("wireguard"), QStringLiteral("socks"),
        QStringLiteral("socks5"),
    };
    return schemes.contains(scheme, Qt::CaseInsensitive);
}

// The segment after each "/s/" of a path: the short subscription path of the panels.
QString maskPathTokens(const QString& path) {
    static const QRegularExpression re(QStringLiteral("(/s/)[A-Za-z0-9._~%+=\\-]+"));
    QString out = path;
    out.replace(re, QStringLiteral("\\1***"));
    return out;
}

QString maskRegistered(QString text) {
    Secrets& s = secrets();
    QMutexLocker lock(&s.mutex);
    for (const QString& value : s.values) {
        // An empty value would match at every position and fill the text with "***", so empty
        // slots are skipped.
        if (!value.isEmpty()) text.replace(value, QStringLiteral("***"));
    }
    return text;
}

// Text outside URLs: bare token queries and paths, e-mail addresses.
QString maskFreeText(const QString& text) {
    static const QRegularExpression tokenQueryRe(QStringLiteral("([?&]token=)[A-Za-z0-9._~%+=\\-]+"));
    static const QRegularExpression emailRe(QStringLiteral(
        "([A-Za-z0-9._%+\\-])[A-Za-z0-9._%+\\-]*@([A-Za-z0-9\\-]+(?:\\.[A-Za-z0-9\\-]+)*\\.[A-Za-z]{2,})"));
    QString out = maskPathTokens(text);
    out.replace(tokenQueryRe, QStringLiteral("\\1***"));
    out.replace(emailRe, QStringLiteral("\\1***@\\2"));
    return out;
}

}  // namespace

void registerSecret(SecretKind kind, const QString& value) {
    Secrets& s = secrets();
    QString kept = value.trimmed();
    // A header value "Bearer <token>": the token alone is the secret, and masking it also
    // masks the header form.
    if (kept.startsWith(QStringLiteral("Bearer "), Qt::CaseInsensitive)) kept = kept.mid(7).trimmed();
    // A value that is too short is stored as empty, which also drops the one held before: "Bearer
    // abc" leaves "abc", 3 characters against the minimum of 6.
    if (kept.size() < kMinSecretLength) kept.clear();
    QMutexLocker lock(&s.mutex);
    s.values[kind == SecretKind::signInToken ? 0 : 1] = kept;
}

void forgetSecrets() {
    Secrets& s = secrets();
    QMutexLocker lock(&s.mutex);
    for (QString& value : s.values) value.clear();
}

QString redactUrl(const QString& url) {
    // Hand-rolled rather than QUrl, which would re-encode the rest of the text.
    QString out = url;
    const qsizetype schemeEnd = out.indexOf(QStringLiteral("://"));
    if (schemeEnd > 0 && isShareLinkScheme(out.left(schemeEnd))) return out.left(schemeEnd + 3) + QStringLiteral("***");
    qsizetype pathStart = -1;
    if (schemeEnd > 0) {
        const qsizetype authStart = schemeEnd + 3;
        qsizetype authEnd = out.size();
        // The authority ends at the first of these characters, or with the text when there is
        // none.
        for (const QChar stop : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
            const qsizetype p = out.indexOf(stop, authStart);
            if (p >= 0 && p < authEnd) authEnd = p;
        }
        const qsizetype at = out.lastIndexOf(QLatin1Char('@'), authEnd - 1);
        if (at >= authStart) {
            out.replace(authStart, at - authStart, QStringLiteral("***"));
            // The text behind the mask has moved. Eight characters replaced by three pull authEnd
            // back by 5; a single one pushes it forward by 2. Without this the path would be cut
            // at the wrong place.
            authEnd -= at - authStart - 3;
        }
        pathStart = authEnd;
    }
    {
        // Without a scheme the search starts at 0, so the "/s/" token of a bare path is masked as
        // well.
        const qsizetype from = pathStart < 0 ? 0 : pathStart;
        qsizetype to = out.size();
        for (const QChar stop : {QLatin1Char('?'), QLatin1Char('#')}) {
            const qsizetype p = out.indexOf(stop, from);
            if (p >= 0 && p < to) to = p;
        }
        out = out.left(from) + maskPathTokens(out.mid(from, to - from)) + out.mid(to);
    }
    // Searched afresh, because the replacements above may have shifted every later position.
    const qsizetype q = out.indexOf(QLatin1Char('?'));
    if (q < 0) return out;
    qsizetype end = out.indexOf(QLatin1Char('#'), q);
    if (end < 0) end = out.size();
    QStringList parts = out.mid(q + 1, end - q - 1).split(QLatin1Char('&'));
    for (QString& part : parts) {
        // The name before the first "=" is kept. A part without "=" may itself be a value and is
        // masked whole, while an empty part, as in "a=1&&b=2", stays empty.
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        if (eq >= 0) {
            part = part.left(eq + 1) + QStringLiteral("***");
        } else if (!part.isEmpty()) {
            part = QStringLiteral("***");
        }
    }
    return out.left(q + 1) + parts.join(QLatin1Char('&')) + out.mid(end);
}

QString withoutTerminalColours(const QString& text) {
    static const QRegularExpression colour(QStringLiteral("\x1B\\[[0-9;]*m"));
    QString cleaned = text;
    cleaned.remove(colour);
    return cleaned;
}

// Walks the URLs from left to right. The text before each goes through maskFreeText, the URL
// through redactUrl, and the remainder after the last one through maskFreeText, so the order of
// the text is kept.
QString redact(const QString& input) {
    static const QRegularExpression urlRe(QStringLiteral("[A-Za-z][A-Za-z0-9+.\\-]*://[^\\s\"'<>]+"));
    // The registered values first: the other rules may split them up.
    const QString text = maskRegistered(input);
    QString out;
    qsizetype last = 0;
    auto it = urlRe.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        // Punctuation right after a URL belongs to the sentence around it.
        QString url = m.captured();
        while (url.size() > 1 && QStringLiteral(".,;:!?)]}").contains(url.back())) url.chop(1);
        out += maskFreeText(text.mid(last, m.capturedStart() - last));
        out += redactUrl(url);
        last = m.capturedStart() + url.size();
    }
    out += maskFreeText(text.mid(last));
    return out;
}

}  // namespace app_logger
