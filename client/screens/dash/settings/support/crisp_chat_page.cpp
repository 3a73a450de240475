/*
 * Decides what the support-chat web view loads and when a script runs in it. The first non-null
 * args fix the address and the script and start initWindows, which waits for the web engine and
 * then publishes the address by setting m_ready. The view's load results come back to
 * loadFinished, which ends the loading state, emits the script or fails the page. An error is
 * final: nothing clears m_error, and later load results are ignored.
 */
#include "screens/dash/settings/support/crisp_chat_page.h"

#include "models/traffic_utils.h"
#include "platform/app_logger.h"
#include "platform/url_opener.h"
#include "shell/crisp_helper.h"
#include "shell/web_engine.h"

#include <QPointer>

namespace {
const app_logger::LogArea kLog("CrispChat");
}  // namespace

namespace {

// Only the value is escaped, so the key must be a literal that needs no escaping. One arg call
// fills both places, so a "%2" inside a value stays plain text.
QString pair(const char* key, const QString& value) {
    return QStringLiteral("[\"%1\",\"%2\"]").arg(QLatin1String(key), CrispChatPageState::escapeJs(value));
}

}  // namespace

CrispChatPageState::CrispChatPageState(QObject* parent) : QObject(parent) {}

void CrispChatPageState::setArgs(CrispChatArgs* args) {
    if (m_args == args) return;
    m_args = args;
    emit argsChanged();
    // m_started makes this a one-time start: later args replace m_args and raise the signal, but
    // the address and script stay those of the first.
    if (m_args && !m_started) {
        m_started = true;
        // Strict parsing turns a malformed address into an invalid QUrl, which initWindows reports
        // as an error.
        m_url = QUrl::fromEncoded(CrispHelper::pageUrl(m_args->websiteId(), m_args->subscribe()).toLatin1(),
                                  QUrl::StrictMode);
        m_script = metadataJs(m_args->subscribe());
        [](QPointer<CrispChatPageState> self) -> QCoro::Task<void> {
            try {
                if (self) co_await self->initWindows();
            } catch (const std::exception& e) {
                kLog.error(QStringLiteral("") + QString::fromUtf8(e.what()));
            }
        }(this);
    }
}

QCoro::Task<void> CrispChatPageState::initWindows() {
    QPointer<CrispChatPageState> self(this);
    try {
        co_await web_engine::ensureAvailable();
        // The page may have been destroyed during the wait, so no member may be touched before
        // this test; the catch block needs it as well.
        if (!self) co_return;
        // Thrown so that it takes the same way into fail as an engine failure.
        if (!m_url.isValid()) throw std::runtime_error("invalid chat address");
        // The view makes its web view now and loads the address; the load reports back
        // through loadFinished.
        m_ready = true;
        // m_ready must be set before this signal, because url() returns an empty address until
        // then.
        emit changed();
    } catch (const std::exception& e) {
        if (!self) co_return;
        fail(QString::fromUtf8(e.what()));
    }
}

void CrispChatPageState::fail(const QString& message) {
    kLog.warning(QStringLiteral("web view failed: ") + app_logger::redact(message));
    m_loading = false;
    m_error = message;
    emit changed();
}

void CrispChatPageState::loadFinished(const QUrl& url, bool succeeded, const QString& errorString) {
    if (!m_ready || m_error) return;
    if (!succeeded) {
        // Only the first load of the chat decides the page; a later failure (a reload, a
        // refused navigation) leaves what was shown.
        if (!m_loadedOnce && url == m_url) fail(errorString.isEmpty() ? QStringLiteral("load failed") : errorString);
        return;
    }
    // The script goes out after each successful load of a service page, not just the first, since
    // a reload starts a new document without the earlier data.
    m_loadedOnce = true;
    // The user's data goes only to the chat service's own page.
    if (!m_script.isEmpty() && CrispHelper::isServiceUrl(url)) emit runScript(m_script);
    if (m_loading) {
        m_loading = false;
        emit changed();
    }
}

bool CrispChatPageState::allowNavigation(const QUrl& url, bool mainFrame) {
    // Frames inside the page may go anywhere; only the main frame is held to the service.
    if (!mainFrame || CrispHelper::isServiceUrl(url)) return true;
    openInBrowser(url);
    return false;
}

// The opener hands on web addresses only; anything else goes nowhere.
void CrispChatPageState::openInBrowser(const QUrl& url) { url_opener::openExternal(url); }

// The script looks for the chat object every 500 ms, as it may appear after the page has loaded.
// It pushes the data once and stops, or gives up at the 21st tick, about 10.5 s in.
QString CrispChatPageState::metadataJs(const std::optional<SubscribeData>& subscribe) {
    if (!subscribe) return QString();
    QStringList pairs;
    if (subscribe->plan) pairs << pair("plan", subscribe->plan->name);
    pairs << pair("total", traffic_utils::formatTraffic(subscribe->transferEnable));
    pairs << pair("remain", traffic_utils::formatTraffic(subscribe->remainingTraffic()));
    pairs << pair("used", traffic_utils::formatTraffic(subscribe->u + subscribe->d));
    if (const auto expire = subscribe->expiredAtFormatted()) pairs << pair("expire", *expire);
    if (subscribe->resetDay) pairs << QStringLiteral("[\"reset\",\"%1 天后\"]").arg(*subscribe->resetDay);
    // The pairs land in a list within the argument list, as in [["plan","A"],["total","B"]] inside
    // one more pair of brackets; hence the two opening brackets here and three closing ones below.
    return QStringLiteral(
               "(function(){\n  var n=0,t=setInterval(function(){\n    n++;\n"
               "    if(window.$crisp&&typeof $crisp.push==='function'){\n"
               "      $crisp.push([\"set\",\"session:data\",[[") +
           pairs.join(QLatin1Char(',')) +
           QStringLiteral("]]]);\n      clearInterval(t);\n    }else if(n>20){clearInterval(t)}\n  },500);\n})()");
}

// Works on single UTF-16 units, so a surrogate pair passes through unchanged. For example, a"b
// becomes a\"b.
QString CrispChatPageState::escapeJs(const QString& text) {
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '"': out += QLatin1String("\\\""); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\b': out += QLatin1String("\\b"); break;
        case '\f': out += QLatin1String("\\f"); break;
        case 0x2028: out += QLatin1String("\\u2028"); break;
        case 0x2029: out += QLatin1String("\\u2029"); break;
        default:
            if (c.unicode() < 0x20) out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else out += c;
        }
    }
    return out;
}
