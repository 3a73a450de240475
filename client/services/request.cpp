/*
 * Finds a reachable panel address, holds the HTTP client used for API calls, and keeps the sign-in
 * token from saving to sign-out. initApi() gathers candidate addresses, probes them together and
 * sets up the client for the first that answers; until that or enterOfflineMode() has run,
 * apiClient() throws. The parts meet in one static State: the client's request step reads the
 * token there, and a reply that ends the session leads through endSession() to the registered
 * handler. The readers at the end turn replies and exceptions into text for the user.
 */
#include "services/request.h"

#include "models/json_text.h"
#include "platform/app_logger.h"
#include "services/account_data.h"
#include "services/crypto_helper.h"
#include "services/i18n.h"
#include "services/offline_cache.h"
#include "services/panel_error.h"
#include "services/preferences.h"
#include "services/request_seams.h"

#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSysInfo>
#include <QUrl>

#include <nlohmann/json.hpp>
#include <qcoro/qcorosignal.h>

#include <stdexcept>
#include <vector>

namespace {
const app_logger::LogArea kLog("API");
}  // namespace

namespace request {

using json = nlohmann::ordered_json;

namespace {

// Both limits are in milliseconds. A candidate that does not respond has 5 seconds to connect and
// 5 to deliver, half of what a normal API call gets, because initApi() cannot give up before the
// last probe has ended.
constexpr int kProbeTimeoutMs = 5000;
constexpr int kApiTimeoutMs = 10000;
// The name the token is stored under in Preferences. With another name the next start would not
// find a session saved earlier.
const QString kTokenKey = QStringLiteral("auth_token");
const QString kDefaultUserAgent = QStringLiteral("MirethClient");

// Public DNS-over-HTTPS resolvers with a JSON interface, asked in this order.
const QStringList kDohResolvers = {
    QStringLiteral("https://doh.pub/dns-cn"),     QStringLiteral("https://223.5.5.5/dns-query"),
    QStringLiteral("https://223.6.6.6/resolve"),  QStringLiteral("https://cloudflare-dns.com/dns-query"),
    QStringLiteral("https://dns.google/resolve"),
};

// One ending of the session at a time; those who found it ended while it runs wait for it.
class SessionEnding : public QObject {
    Q_OBJECT

signals:
    void finished();
};

// The flags offline and activated are set as a pair by setupApiClient() and enterOfflineMode(). An
// empty dohOverride means the built-in resolvers, while settingsOverride counts as soon as it is
// set, even to an empty map.
struct State {
    std::shared_ptr<http::Client> client;
    bool activated = false;
    bool offline = false;
    std::optional<QString> userAgent;
    std::optional<QString> cachedToken;
    // The held token could not be stored: it lasts until the client quits.
    bool tokenOnlyInMemory = false;
    QStringList dohOverride;
    std::optional<config::ConfigMap> settingsOverride;
    // Becomes null by itself when the owner is destroyed, which is how endSession() knows that the
    // handler must no longer be called.
    QPointer<QObject> sessionEndOwner;
    SessionEndHandler sessionEndHandler;
    std::shared_ptr<SessionEnding> sessionEnding;
};

// Built at the first call, so there is no dependence on the order of static objects in other
// files. It has no lock, so its users have to share one thread.
State& state() {
    static State s;
    return s;
}

QString apiSecret() { return detail::settings().value(QStringLiteral("api_secret"), QString()); }

// Needs both the flag and a secret. The probe and the API client ask this same question, so they
// agree on whether a body is JSON or an envelope as long as the settings stay the same.
bool bodyEncryptionOn() { return detail::settings().flag(QStringLiteral("api_encrypt")) && !apiSecret().isEmpty(); }

// Brings the setting to the form "a/b/", whatever slashes it was written with: "/api/v1" gives
// "api/v1/", and "//" gives nothing at all. Callers can therefore join base, one slash and this
// prefix without doubling or losing a slash.
QString apiPrefix() {
    QString p = detail::settings().value(QStringLiteral("api_prefix"), QStringLiteral("api/v1/"));
    while (p.startsWith(QLatin1Char('/'))) p.remove(0, 1);
    while (p.endsWith(QLatin1Char('/'))) p.chop(1);
    return p.isEmpty() ? QString() : p + QLatin1Char('/');
}

// A function rather than a constant, because the prefix is read from the settings on each call.
QString kProbePath() { return apiPrefix() + QStringLiteral("guest/comm/config"); }

// Splits a comma-separated setting and drops blank entries: "a, ,b" gives a and b, and a missing
// setting gives an empty list, so initApi() starts no lookup for it.
QStringList configList(const QString& key) {
    QStringList out;
    for (const QString& part : detail::settings().value(key, QString()).split(QLatin1Char(','))) {
        const QString t = part.trimmed();
        if (!t.isEmpty()) out << t;
    }
    return out;
}

QString getOsVersion() {
    const QString text =
        QSysInfo::prettyProductName() + QStringLiteral(" (") + QSysInfo::kernelVersion() + QLatin1Char(')');
    // The first dotted number wins. "Windows 11 (10.0.22631)" gives 10.0.22631, since 11 has no
    // dot, but "Windows 8.1 (6.3.9600)" gives 8.1. Without a match the whole text is used.
    static const QRegularExpression re(QStringLiteral("(\\d+\\.\\d+(?:\\.\\d+)?)"));
    const auto m = re.match(text);
    return m.hasMatch() ? m.captured(1) : text;
}

// Candidates come from DNS and downloaded files, i.e. from outside: only web addresses are
// ever probed, so a list cannot point the client at a file or another scheme.
bool isWebUrl(const QString& candidate) {
    const QUrl url(candidate, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

// Accepts a JSON array of texts or plain text separated by commas or line breaks. JSON of another
// kind, such as a map, is split as plain text too, and its pieces then have to pass isWebUrl().
// Duplicates stay in; initApi() removes them when it merges the lists.
QStringList parseUrlList(const QString& input) {
    const QString text = input.trimmed();
    QStringList out;
    if (text.isEmpty()) return out;
    QStringList parts;
    const auto parsed = json_text::parseOrDiscarded(text.toStdString());
    if (!parsed.is_discarded() && parsed.is_array()) {
        for (const auto& el : parsed) {
            if (el.is_string()) parts << QString::fromStdString(el.get<std::string>());
        }
    } else {
        static const QRegularExpression sep(QStringLiteral("[,\\r\\n]+"));
        parts = text.split(sep);
    }
    for (const QString& part : parts) {
        const QString t = part.trimmed();
        if (t.isEmpty()) continue;
        // Normalized before the check, so the text that was checked is exactly the text that is
        // returned and later probed.
        const QString url = normalizeUrl(t);
        if (!isWebUrl(url)) {
            kLog.info(QStringLiteral("candidate dropped (not http or https): ") + app_logger::redactUrl(url));
            continue;
        }
        out << url;
    }
    return out;
}

// Text of a body that may have arrived as a JSON value or as text.
QString bodyText(const json& body) {
    if (body.is_string()) return QString::fromStdString(body.get<std::string>());
    if (body.is_null()) return {};
    return QString::fromStdString(json_text::dump(body));
}

std::shared_ptr<http::Client> makeProbeClient(const QString& userAgent, bool encrypted) {
    http::ClientOptions o;
    o.headers = {{"User-Agent", userAgent.toUtf8()}};
    o.connectTimeoutMs = kProbeTimeoutMs;
    o.receiveTimeoutMs = kProbeTimeoutMs;
    // An encrypted answer is not JSON until it is opened, so it is asked for as plain text and
    // probeApi() decrypts and parses it.
    o.responseType = encrypted ? http::ResponseType::plain : http::ResponseType::json;
    return std::make_shared<http::Client>(std::move(o));
}

// Asks the resolvers one after another and stops at the first that yields at least one usable
// address. A bad status, an odd body or an exception only moves on to the next; an empty list
// means none helped. The arguments are taken by value because the coroutine outlives the loop in
// initApi() that starts it.
QCoro::Task<QStringList> fetchTxtCandidates(std::shared_ptr<http::Client> client, QString domain) {
    kLog.info(QStringLiteral("DNS TXT query: ") + domain);
    for (const QString& resolver : seams::dohResolvers()) {
        try {
            QUrlQuery query;
            query.addQueryItem(QStringLiteral("name"), domain);
            query.addQueryItem(QStringLiteral("type"), QStringLiteral("TXT"));
            const http::Headers accept{{QByteArray("Accept"), QByteArray("application/dns-json")}};
            const auto reply = co_await client->get(resolver, query, accept);
            if (reply.status != 200) continue;
            json body = reply.body;
            if (body.is_string()) body = json_text::parse(body.get<std::string>());
            if (!body.is_object()) continue;
            const auto answer = body.find("Answer");
            if (answer == body.end() || !answer->is_array() || answer->empty()) continue;
            QStringList urls;
            for (const auto& record : *answer) {
                if (!record.is_object()) continue;
                const auto data = record.find("data");
                if (data == record.end() || !data->is_string()) continue;
                QString text = QString::fromStdString(data->get<std::string>()).trimmed();
                // TXT data may arrive wrapped in quotes, sometimes more than once, so pairs are
                // peeled until none is left: ""abc"" becomes "abc" and then abc. The size check
                // keeps a lone quote, which both starts and ends with itself, from counting as a
                // pair.
                while (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"'))) {
                    text = text.mid(1, text.size() - 2);
                }
                text = text.trimmed();
                urls << parseUrlList(CryptoHelper::decryptOrPassthrough(text, apiSecret()));
            }
            if (!urls.isEmpty()) {
                kLog.info(QStringLiteral("DNS TXT candidates: %1").arg(urls.size()));
                co_return urls;
            }
        } catch (const std::exception& e) {
            kLog.debug(QStringLiteral("DoH query failed (") + app_logger::redactUrl(resolver) + QStringLiteral("): ") +
                       app_logger::redact(QString::fromUtf8(e.what())));
        }
    }
    co_return QStringList{};
}

QCoro::Task<QStringList> fetchCandidates(std::shared_ptr<http::Client> client, QString listUrl) {
    kLog.info(QStringLiteral("fetching candidate list: ") + app_logger::redactUrl(listUrl));
    try {
        const auto reply = co_await client->get(listUrl);
        if (reply.status != 200) co_return QStringList{};
        // Read as text whatever the probe client decodes: the file may be an envelope.
        const QString text = QString::fromUtf8(reply.raw).trimmed();
        kLog.debug(QStringLiteral("OSS raw response: ") + app_logger::redact(text));
        const QStringList urls = parseUrlList(CryptoHelper::decryptOrPassthrough(text, apiSecret()));
        kLog.info(QStringLiteral("candidates: %1").arg(urls.size()));
        co_return urls;
    } catch (const std::exception& e) {
        kLog.error(QStringLiteral("fetch candidate list failed: ") + app_logger::redact(QString::fromUtf8(e.what())));
    }
    co_return QStringList{};
}

// The public settings in a "guest/comm/config" reply map: its "data" map, else the map itself.
json settingsIn(const json& body) {
    const auto data = body.find("data");
    // A "data" entry that is not a map is ignored, and the whole body is taken as the settings.
    return data != body.end() && data->is_object() ? *data : body;
}

struct ProbeResult {
    json settings;
    QString base;
};

// Does not pass on a failure: a wrong status, an unreadable body or a network error comes back as
// no result, which the race counts as a lost candidate. The base travels with the settings because
// the winner is known only by its result.
QCoro::Task<std::optional<ProbeResult>> probeApi(std::shared_ptr<http::Client> client, QString base) {
    const QString url = base + QLatin1Char('/') + kProbePath();
    kLog.info(QStringLiteral("probing: ") + app_logger::redactUrl(url));
    try {
        const auto reply = co_await client->get(url);
        if (reply.status != 200) co_return std::nullopt;
        json body = reply.body;
        if (body.is_string()) {
            QString text = QString::fromStdString(body.get<std::string>());
            // Done by hand here, because the probe client has none of the decrypting steps that
            // setupApiClient() adds.
            if (bodyEncryptionOn()) text = CryptoHelper::decryptOrPassthrough(text, apiSecret());
            body = json_text::parse(text.toStdString());
        }
        if (!body.is_object()) throw std::runtime_error("probe answer is not a map");
        co_return ProbeResult{settingsIn(body), base};
    } catch (const std::exception& e) {
        kLog.error(QStringLiteral("probe failed (") + app_logger::redactUrl(base) + QStringLiteral("): ") +
                   app_logger::redact(QString::fromUtf8(e.what())));
    }
    co_return std::nullopt;
}

// The first probe that yields a result decides; the rest run on and change nothing.
class ProbeRace : public QObject {
    Q_OBJECT

public:
    std::optional<ProbeResult> answer;
    int remaining = 0;
    bool decided = false;

    // Has to be called once per candidate, as remaining counts the calls. With three candidates, a
    // failure leaves 2, then a success decides and emits done(), and the last call brings
    // remaining to 0 but finds the race decided. If all three fail, the last one emits done() with
    // answer still empty, so the waiter always wakes exactly once.
    void finish(std::optional<ProbeResult> result) {
        if (result && !decided) {
            decided = true;
            answer = std::move(result);
            emit done();
        }
        if (--remaining == 0 && !decided) {
            decided = true;
            emit done();
        }
    }

signals:
    void done();
};

// Ends in finish() whether the probe answered, failed or threw; a path without that call could
// leave the race waiting forever. The shared pointer keeps the race alive for probes that end
// after the winner was taken.
QCoro::Task<> runProbe(std::shared_ptr<http::Client> client, QString base, std::shared_ptr<ProbeRace> race) {
    std::optional<ProbeResult> result;
    try {
        result = co_await probeApi(client, base);
    } catch (const std::exception& e) {
        kLog.error(QStringLiteral("probe failed (") + app_logger::redactUrl(base) + QStringLiteral("): ") +
                   app_logger::redact(QString::fromUtf8(e.what())));
    }
    race->finish(std::move(result));
}

QCoro::Task<std::optional<ProbeResult>> probeFirstAvailable(std::shared_ptr<http::Client> client,
                                                            QStringList candidates) {
    // Without candidates no probe would call finish(), and the wait below would never end.
    if (candidates.isEmpty()) co_return std::nullopt;
    auto race = std::make_shared<ProbeRace>();
    // Set before the first probe starts, because a task runs at once and may reach finish() inside
    // the loop.
    race->remaining = int(candidates.size());
    for (const QString& base : candidates) runProbe(client, base, race);
    // If the race was decided inside the loop, done() has already been emitted, and waiting for it
    // now would hang.
    if (!race->decided) co_await qCoro(race.get(), &ProbeRace::done);
    // QCoro moves from what co_return names: hand it copies of shared state.
    co_return std::optional<ProbeResult>(race->answer);
}

// A call whose reply says the session is over, made with the session the client still holds,
// waits for the sign-out; one made with a session given up already fails at once.
QCoro::Task<void> holdWhenSessionEnded(bool ended, QByteArray sentCredential) {
    if (!ended) co_return;
    const std::optional<QString>& held = state().cachedToken;
    // Compares the credential that was sent with the one held now. If token A was replaced by B
    // while a call was under way, a late refusal of A does not sign out B.
    if (!held || held->toUtf8() != sentCredential) co_return;
    co_await endSession();
}

// Replaces the shared client and leaves offline mode. Prefix, encryption and secret are read once
// here, so a later change of those settings reaches calls only after another setup. A call already
// running keeps the old client through its own shared pointer.
void setupApiClient(const QString& base) {
    State& s = state();
    if (s.offline) kLog.info(QStringLiteral("back online, leaving offline mode"));
    s.offline = false;
    s.activated = true;

    const bool encrypted = bodyEncryptionOn();
    http::ClientOptions o;
    // Ends in a slash unless the address itself is changed, so callers pass paths relative to the
    // prefix: "user/info" becomes base/api/v1/user/info with the default prefix.
    o.baseUrl = base + QLatin1Char('/') + apiPrefix();
    o.headers = {{"User-Agent", s.userAgent.value_or(kDefaultUserAgent).toUtf8()}};
    o.connectTimeoutMs = kApiTimeoutMs;
    o.sendTimeoutMs = kApiTimeoutMs;
    o.receiveTimeoutMs = kApiTimeoutMs;
    o.responseType = encrypted ? http::ResponseType::plain : http::ResponseType::json;
    auto client = std::make_shared<http::Client>(std::move(o));

    // Read per request, so a sign-in or sign-out applies to the next call on the same client.
    client->addRequestStep([](http::Request& r) {
        // The token is sent exactly as held, with no scheme word in front. While signed out, no
        // header is added.
        if (const auto& token = state().cachedToken) r.setHeader("Authorization", token->toUtf8());
    });
    client->addFailureStep([](const http::Request& r, const http::Response& reply) {
        return holdWhenSessionEnded(endsSession(reply), r.header("Authorization"));
    });
    if (encrypted) {
        const QString secret = apiSecret();
        client->addRequestStep([secret](http::Request& r) {
            if (!r.body) return;
            // bodyText() unwraps a body that is a JSON string, so its text is encrypted without
            // the surrounding quotes; other JSON is written out first. The content type changes
            // with it, as the body is no longer JSON.
            r.body = CryptoHelper::encrypt(bodyText(*r.body).toUtf8(), secret).toStdString();
            r.contentType = "text/plain";
        });
        client->addResponseStep([secret](http::Response& r) {
            if (!r.body.is_string()) return;
            const std::string text = r.body.get<std::string>();
            if (text.empty()) return;
            const QString opened = CryptoHelper::decryptOrPassthrough(QString::fromStdString(text), secret);
            const auto parsed = json_text::parseOrDiscarded(opened.toStdString());
            // Text that does not parse stays a JSON string instead of failing the call. Readers of
            // a reply must therefore expect a string as well as a map.
            r.body = parsed.is_discarded() ? json(opened.toStdString()) : parsed;
        });
    }
    s.client = std::move(client);
}

// The settings are handed over before the client is built, because setupApiClient() reads prefix,
// secret and encryption flag only once.
QString activate(const QString& base, const json& settings) {
    config::updateRemoteConfig(settings);
    setupApiClient(base);
    kLog.info(QStringLiteral("activated: ") + app_logger::redactUrl(base));
    return base;
}

// The panel's user info: a map whose "data" map names the account's e-mail.
bool isUserInfo(const json& body) {
    if (!body.is_object()) return false;
    const auto data = body.find("data");
    if (data == body.end() || !data->is_object()) return false;
    const auto email = data->find("email");
    return email != data->end() && email->is_string();
}

}  // namespace

// ---- seams ----

namespace seams {

void setDohResolvers(const QStringList& urls) { state().dohOverride = urls; }
QStringList dohResolvers() { return state().dohOverride.isEmpty() ? kDohResolvers : state().dohOverride; }
void setSettings(std::optional<config::ConfigMap> settings) { state().settingsOverride = std::move(settings); }

// Clears the client, the flags and the session held in memory. The overrides, the built user
// agent, the session-end handler and the token stored in Preferences stay as they are.
void reset() {
    State& s = state();
    s.client.reset();
    s.activated = false;
    s.offline = false;
    s.cachedToken.reset();
    s.tokenOnlyInMemory = false;
    s.sessionEnding.reset();
}

}  // namespace seams

namespace detail {

// Returns a reference into the override or the shared configuration. Take values from it at once;
// replacing the override with setSettings() can leave an older reference dangling.
const config::ConfigMap& settings() {
    const auto& o = state().settingsOverride;
    return o ? *o : config::config();
}

}  // namespace detail

// ---- client and discovery ----

QString toString(LoginStatus status) {
    switch (status) {
    case LoginStatus::loggedIn: return QStringLiteral("LoginStatus.loggedIn");
    case LoginStatus::loggedOut: return QStringLiteral("LoginStatus.loggedOut");
    case LoginStatus::unreachable: return QStringLiteral("LoginStatus.unreachable");
    }
    return {};
}

// Hands out shared ownership, so a caller that keeps the pointer across a co_await is not affected
// when the client is replaced. Before the first setup it throws, and the callers here make that
// call inside their try block.
std::shared_ptr<http::Client> apiClient() {
    auto client = state().client;
    if (!client) throw std::runtime_error("the panel client is not set up yet");
    return client;
}

bool apiActivated() { return state().activated; }
bool isOfflineMode() { return state().offline; }
std::optional<QString> cachedUserAgent() { return state().userAgent; }

// Makes addresses comparable and joinable: "host//" and "host" become the same text, so initApi()
// sees them as one candidate.
QString normalizeUrl(const QString& url) {
    QString out = url.trimmed();
    while (out.endsWith(QLatin1Char('/'))) out.chop(1);
    return out;
}

QCoro::Task<QString> buildUserAgent() {
    State& s = state();
    if (!s.userAgent) {
        // Built once and kept for the life of the process, so a later change of the "ua" setting
        // has no effect on it. setupApiClient() falls back to the bare default name if this has
        // not run.
        s.userAgent = detail::settings().value(QStringLiteral("ua"), kDefaultUserAgent) + QStringLiteral("/v") +
                      QStringLiteral(TOVRA_VERSION) + QStringLiteral(" windows ") + getOsVersion();
    }
    co_return QString(*s.userAgent);
}

// Returns the chosen base address, or nothing when there is no candidate or none answers. In that
// case the present client and flags stay untouched, and going offline is left to the caller.
QCoro::Task<std::optional<QString>> initApi() {
    const QString userAgent = co_await buildUserAgent();
    auto probe = makeProbeClient(userAgent, bodyEncryptionOn());

    // Eager tasks: all lookups run at once; awaiting them in start order keeps the merge order.
    std::vector<QCoro::Task<QStringList>> lookups;
    for (const QString& domain : configList(QStringLiteral("dns_api_list"))) {
        lookups.push_back(fetchTxtCandidates(probe, domain));
    }
    for (const QString& url : configList(QStringLiteral("oss_api_list"))) {
        lookups.push_back(fetchCandidates(probe, url));
    }
    QStringList candidates;
    for (auto& lookup : lookups) {
        // All lookups are awaited before any probe starts. An address named by two sources is kept
        // once, at its first place, so it is not probed twice.
        for (const QString& url : co_await lookup) {
            if (!candidates.contains(url)) candidates << url;
        }
    }
    const QString fallback = normalizeUrl(detail::settings().value(QStringLiteral("fallback_api"), QString()));
    if (!fallback.isEmpty() && !candidates.contains(fallback)) {
        // The fallback does not pass through parseUrlList(), so it needs the same scheme check
        // here.
        if (isWebUrl(fallback)) candidates << fallback;
        else kLog.info(QStringLiteral("candidate dropped (not http or https): ") + app_logger::redactUrl(fallback));
    }
    if (candidates.isEmpty()) co_return std::nullopt;

    kLog.info(QStringLiteral("candidates count: %1").arg(candidates.size()));
    const auto winner = co_await probeFirstAvailable(probe, candidates);
    if (!winner) {
        kLog.info(QStringLiteral("all candidates unavailable"));
        co_return std::nullopt;
    }
    co_return activate(winner->base, winner->settings);
}

// Uses the API client, whose base already holds the prefix and whose response step has opened an
// encrypted body. Any failure, including the one that offline mode throws, returns false and
// leaves the settings as they were.
QCoro::Task<bool> refreshPanelSettings() {
    try {
        const auto client = apiClient();
        const QString path = QStringLiteral("guest/comm/config");
        const http::Response reply = co_await client->get(path);
        json body = reply.body;
        if (body.is_string()) body = json_text::parseOrDiscarded(body.get<std::string>());
        if (!body.is_object()) throw std::runtime_error("the public settings are not a map");
        config::updateRemoteConfig(settingsIn(body));
        co_return true;
    } catch (const std::exception& e) {
        kLog.debug(QStringLiteral("public settings not read again: ") +
                   app_logger::redact(QString::fromUtf8(e.what())));
    }
    co_return false;
}

// ---- session ----

QCoro::Task<std::optional<QString>> getAuthToken() {
    State& s = state();
    // Memory comes first, so a token that could not be stored still counts as the session. When
    // there is none, nothing is remembered and the next call asks Preferences again.
    if (s.cachedToken) co_return std::optional<QString>(s.cachedToken);
    auto stored = Preferences::instance().getProtected(kTokenKey);
    if (stored) {
        s.cachedToken = stored;
        app_logger::registerSecret(app_logger::SecretKind::signInToken, *stored);
    }
    co_return stored;
}

QCoro::Task<bool> saveAuthToken(const QString& token) {
    State& s = state();
    // Set before the disk is touched, so the next request already carries the new token even if
    // storing it fails.
    s.cachedToken = token;
    // Masked in every log line from now on, whoever logs it.
    app_logger::registerSecret(app_logger::SecretKind::signInToken, token);
    // written() waits for the file, so true really means that the session is stored. A value that
    // could not be protected counts as not saved, just like a failed write.
    s.tokenOnlyInMemory = !Preferences::instance().setProtected(kTokenKey, token).written();
    if (s.tokenOnlyInMemory)
        kLog.warning(
            QStringLiteral("the session could not be saved: it holds until the client quits, and the next "
                           "start asks for the sign-in again"));
    co_return !s.tokenOnlyInMemory;
}

bool sessionOnlyInMemory() {
    const State& s = state();
    return s.cachedToken && s.tokenOnlyInMemory;
}

QCoro::Task<void> clearAuthToken() {
    state().cachedToken.reset();
    state().tokenOnlyInMemory = false;
    app_logger::registerSecret(app_logger::SecretKind::signInToken, QString());
    // The removal is in memory at once, so getAuthToken() cannot read the token back. The answer
    // is not asked for, so signing out does not wait for the disk.
    Preferences::instance().remove(kTokenKey);
    co_return;
}

QCoro::Task<LoginStatus> checkLoginStatus() {
    const auto token = co_await getAuthToken();
    if (!token) co_return LoginStatus::loggedOut;
    try {
        auto client = apiClient();
        const auto reply = co_await client->get(QStringLiteral("user/info"));
        if (reply.status != 200) co_return LoginStatus::loggedOut;
        // A captive portal, a proxy's error page or a reply cut short answers 200 as well:
        // only the panel's own account record proves the session, and anything else is no
        // verdict on it either way.
        if (isUserInfo(reply.body)) co_return LoginStatus::loggedIn;
        kLog.warning(
            QStringLiteral("user/info answered 200 without the account record (%1 bytes)").arg(reply.raw.size()));
        co_return LoginStatus::unreachable;
    } catch (const http::HttpError& e) {
        // Only the panel saying the session is not valid signs the user out; a rate limit,
        // a time-out reply or a missing path must not cost the stored session and cache.
        if (e.response() && (e.response()->status == 401 || e.response()->status == 403)) {
            co_return LoginStatus::loggedOut;
        }
    } catch (const std::exception&) {
    }
    // Reached when there is no verdict on the session: a reply such as 429 or 500, a failure
    // without any reply, or a client that is not set up yet. The token is kept.
    co_return LoginStatus::unreachable;
}

QCoro::Task<void> logout() {
    // The token goes first, so a request started while the cache is being cleared no longer
    // carries it.
    co_await clearAuthToken();
    co_await OfflineCache::clear();
    account_data::forget();
    state().offline = false;
}

// Replaces any earlier handler. The owner only guards the handler's lifetime; with a null owner
// endSession() does nothing.
void setSessionEndHandler(QObject* owner, SessionEndHandler handler) {
    State& s = state();
    s.sessionEndOwner = owner;
    s.sessionEndHandler = std::move(handler);
}

// Runs the handler once however many calls find the session over. If three calls are refused
// together, the first runs it and the other two wait for finished(). The local copy of the pointer
// keeps the ending alive for a waiter after the state has let go of it.
QCoro::Task<void> endSession() {
    State& s = state();
    if (const std::shared_ptr<SessionEnding> running = s.sessionEnding) {
        co_await qCoro(running.get(), &SessionEnding::finished);
        co_return;
    }
    if (!s.sessionEndOwner || !s.sessionEndHandler) co_return;
    // Copies: the owner may go (and take its handler) while the flow runs.
    const auto ending = std::make_shared<SessionEnding>();
    const SessionEndHandler handler = s.sessionEndHandler;
    // Published before the first co_await, so a caller that arrives during the sign-out joins it
    // instead of starting a second one.
    s.sessionEnding = ending;
    // A session already forgotten has nothing left to end: a caller that learns of the end
    // after the sign-out it caused (the login check of a reconnect) signs out only once.
    const std::optional<QString> held = co_await getAuthToken();
    if (held) {
        kLog.warning(QStringLiteral("the panel ended the session: signing out"));
        try {
            co_await handler();
        } catch (const std::exception& e) {
            kLog.error(QStringLiteral("signing out after the session ended failed: ") +
                       app_logger::redact(QString::fromUtf8(e.what())));
        }
    }
    // Reached also when the handler threw, otherwise later callers would wait for good. It is
    // cleared before the signal, because a waiter that resumes and calls endSession() again must
    // not find an ending whose signal has already gone out.
    state().sessionEnding.reset();
    emit ending->finished();
}

// A 403 alone is not enough, as it can also refuse a single action; the message has to match as
// well. It is trimmed here because messageFromBody() returns "message" texts untrimmed.
bool endsSession(const http::Response& reply) {
    if (reply.status != 403) return false;
    const std::optional<QString> message = messageFromBody(reply.body);
    return message && message->trimmed() == QString::fromUtf8(kSessionEndedMessage);
}

void enterOfflineMode() {
    State& s = state();
    s.offline = true;
    s.activated = false;
    http::ClientOptions o;
    o.baseUrl = QStringLiteral("http://offline.invalid/");
    auto client = std::make_shared<http::Client>(std::move(o));
    // Throws before anything is sent, so each call fails at once with the kind that
    // extractErrorMessage() turns into the offline text. Having a client here at all keeps
    // apiClient() from throwing its own error.
    client->addRequestStep([](http::Request&) {
        throw http::HttpError(http::FailureKind::connectionError, QStringLiteral("offline mode"));
    });
    s.client = std::move(client);
    kLog.info(QStringLiteral("entered offline mode"));
}

// ---- reply readers ----

std::optional<QString> messageFromBody(const json& input) {
    json body = input;
    if (body.is_string()) {
        const std::string text = body.get<std::string>();
        if (text.empty()) return std::nullopt;
        body = json_text::parseOrDiscarded(text);
        if (body.is_discarded()) return std::nullopt;
    }
    if (!body.is_object()) return std::nullopt;
    // Field errors win over "message", being more specific. {"email": ["taken"], "password":
    // "short"} gives "taken" and "short" on two lines, without the field names. If no usable text
    // is found there, the search goes on to "message".
    const auto errors = body.find("errors");
    if (errors != body.end() && errors->is_object()) {
        QStringList texts;
        const auto take = [&texts](const json& v) {
            if (!v.is_string()) return;
            const QString t = QString::fromStdString(v.get<std::string>()).trimmed();
            if (!t.isEmpty()) texts << t;
        };
        for (const auto& [field, value] : errors->items()) {
            if (value.is_array()) {
                for (const auto& el : value) take(el);
            } else {
                take(value);
            }
        }
        if (!texts.isEmpty()) return texts.join(QLatin1Char('\n'));
    }
    const auto message = body.find("message");
    if (message != body.end() && message->is_string()) {
        const QString text = QString::fromStdString(message->get<std::string>());
        if (!text.trimmed().isEmpty()) return text;
    }
    // XBoard answers some refusals with its code table entry as the message: [401001, "text"].
    if (message != body.end() && message->is_array()) {
        for (const auto& el : *message) {
            if (!el.is_string()) continue;
            const QString text = QString::fromStdString(el.get<std::string>());
            if (!text.trimmed().isEmpty()) return text;
        }
    }
    return std::nullopt;
}

// A missing "data" gives no value, but "data": null gives a value holding JSON null. Callers have
// to tell the two apart.
std::optional<json> extractData(const json& body) {
    if (!body.is_object()) return std::nullopt;
    const auto it = body.find("data");
    if (it == body.end()) return std::nullopt;
    return *it;
}

std::optional<json> extractData(const http::Response& reply) { return extractData(reply.body); }

QString extractErrorMessage(const std::exception& error, const QString& fallback) {
    if (const auto* panel = dynamic_cast<const PanelError*>(&error)) {
        const PanelError::Kind kind = panel->kind();
        if ((kind == PanelError::Kind::Refused || kind == PanelError::Kind::SessionEnded) &&
            !panel->message().trimmed().isEmpty())
            return panel->message();
        // Other kinds, or a blank message, are explained by the wrapped cause, which goes through
        // the same rules again.
        return panel->cause() ? extractErrorMessage(*panel->cause(), fallback) : fallback;
    }
    const auto* failure = dynamic_cast<const http::HttpError*>(&error);
    if (!failure) return fallback;
    const auto kind = failure->kind();
    // Checked first, because the offline client fails with a plain connection error that would
    // otherwise read as an unreachable network. After it, the server's own words go before the
    // general texts.
    if (isOfflineMode() && kind == http::FailureKind::connectionError)
        return i18n::tr(QStringLiteral("network.offline_mode"));
    if (failure->response()) {
        if (auto message = messageFromBody(failure->response()->body)) return *message;
    }
    if (failure->isTimeout()) return i18n::tr(QStringLiteral("network.timeout"));
    if (kind == http::FailureKind::connectionError) return i18n::tr(QStringLiteral("network.unreachable"));
    return fallback;
}

QString extractErrorMessage(std::exception_ptr error, const QString& fallback) {
    try {
        // Rethrowing is the only way to look inside an exception_ptr, and doing so with a null one
        // is undefined, hence the check. A null pointer or something not derived from
        // std::exception gives the fallback.
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return extractErrorMessage(e, fallback);
    } catch (...) {
    }
    return fallback;
}

}  // namespace request

#include "request.moc"
