/*
 * Looks for a newer client version and hands it to the installed presenter. The silent and the
 * manual check both go through fetchVersionData, which picks the custom URL or the panel, then
 * compare with needsUpdate and end in showUpdateSheet. Both record what they offer in s_offered,
 * but only the silent check lets that set hold an offer back. A source's ordinary failure becomes
 * an empty result close to the source, while AppVersion::NotText travels on to the entry point's
 * own handler. The presenter has to be set before a check finds an update: without one the offer
 * is only logged, yet its version counts as offered.
 */
#include "connection/update_checker.h"

#include "models/json_text.h"
#include "panel/client.h"
#include "panel/user.h"
#include "platform/app_logger.h"
#include "platform/http_client.h"
#include "services/crypto_helper.h"
#include "services/i18n.h"
#include "services/request.h"
#include "services/toast.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace {
const app_logger::LogArea kLog("UpdateChecker");
}  // namespace

using json = nlohmann::ordered_json;

namespace {

constexpr int kCustomTimeoutMs = 5000;

// The function-local static is built on first use, so setting the presenter does not depend on the
// order in which static objects are initialised. Until it is set, the stored function is empty and
// tests false.
UpdateChecker::SheetPresenter& presenter() {
    static UpdateChecker::SheetPresenter p;
    return p;
}

QString errorText(const std::exception& e) { return app_logger::redact(QString::fromUtf8(e.what())); }

// A present member must be text; absent or null reads as empty.
QString textMember(const json& map, const char* key) {
    // find gives end() for a value that is not an object, so such data reads as empty too.
    const auto it = map.find(key);
    if (it == map.end() || it->is_null()) return {};
    if (!it->is_string()) throw std::runtime_error(std::string(key) + " is not text");
    return QString::fromStdString(it->get<std::string>());
}

// Drops everything from the first plus sign on and reads each dotted part as a decimal number, 0
// when it is none. "1.4.2+7" gives 1, 4, 2, but "1.4.2-beta" gives 1, 4, 0, because "2-beta" is
// not a number.
QList<int> versionNumbers(const QString& version) {
    QList<int> out;
    for (const QString& part : version.section(QLatin1Char('+'), 0, 0).split(QLatin1Char('.'))) {
        bool ok = false;
        const int n = part.toInt(&ok, 10);
        out << (ok ? n : 0);
    }
    return out;
}

}  // namespace

QString UpdateChecker::currentVersion() { return QStringLiteral(TOVRA_VERSION); }

void UpdateChecker::setSheetPresenter(SheetPresenter p) { presenter() = std::move(p); }

// The first difference from the left decides, by number and not by text: 1.9.9 to 1.10.0 is an
// update because 9 < 10. A missing part counts as 0, so "1.2" equals "1.2.0", and a fourth part is
// ignored. An equal or older target gives false.
bool UpdateChecker::needsUpdate(const QString& current, const QString& target) {
    const QList<int> a = versionNumbers(current);
    const QList<int> b = versionNumbers(target);
    for (int i = 0; i < 3; ++i) {
        const int x = a.value(i, 0);
        const int y = b.value(i, 0);
        if (x != y) return x < y;
    }
    return false;
}

// A custom URL replaces the panel altogether: when it fails, the panel is not asked instead. The
// strings are passed by value through these coroutines because a reference parameter could dangle
// once the coroutine is suspended.
QCoro::Task<std::optional<AppVersion>> UpdateChecker::fetchVersionData(QString subscribeToken) {
    const auto& settings = request::detail::settings();
    const QString url = settings.value(QStringLiteral("update_url"), QString());
    if (!url.isEmpty()) {
        co_return co_await fetchFromCustomUrl(url, settings.value(QStringLiteral("api_secret"), QString()));
    }
    co_return co_await fetchFromV2board(subscribeToken);
}

QCoro::Task<std::optional<AppVersion>> UpdateChecker::fetchFromV2board(QString subscribeToken) {
    try {
        co_return co_await panel::client::appVersion(subscribeToken);
    } catch (const AppVersion::NotText&) {
        // This handler has to stand before the std::exception one, which would also match NotText
        // and turn a malformed member into a merely failed source.
        throw;
    } catch (const std::exception& e) {
        // The URL carries the subscription token: only the redacted form reaches the log.
        kLog.debug(QStringLiteral("v2board version check failed: ") + errorText(e));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<AppVersion>> UpdateChecker::fetchFromCustomUrl(QString url, QString secret) {
    try {
        const QByteArray userAgent = (co_await request::buildUserAgent()).toUtf8();
        http::ClientOptions o;
        o.headers.append({QByteArray("User-Agent"), userAgent});
        o.connectTimeoutMs = kCustomTimeoutMs;
        o.receiveTimeoutMs = kCustomTimeoutMs;
        // The body is taken as plain text because it may first have to be decrypted; parsing
        // happens below.
        o.responseType = http::ResponseType::plain;
        http::Client client(std::move(o));
        const auto reply = co_await client.get(url);
        if (reply.status != 200) co_return std::nullopt;
        QString text = QString::fromUtf8(reply.raw);
        kLog.debug(QStringLiteral("raw response: ") + app_logger::redact(text));
        if (!secret.isEmpty()) {
            text = CryptoHelper::decryptOrPassthrough(text, secret);
            kLog.debug(QStringLiteral("decrypted: ") + app_logger::redact(text));
        }
        const auto parsed = json_text::parseOrDiscarded(text.toStdString());
        // A body that is no JSON, or JSON that is no object, falls through to the empty result.
        // fromJson may throw NotText here, which the first handler passes on.
        if (!parsed.is_discarded() && parsed.is_object()) co_return AppVersion::fromJson(parsed);
    } catch (const AppVersion::NotText&) {
        throw;
    } catch (const std::exception& e) {
        kLog.debug(QStringLiteral("custom update URL request failed: ") + errorText(e));
    }
    co_return std::nullopt;
}

void UpdateChecker::showUpdateSheet(QObject* context, const UpdateOffer& offer) {
    // Tested first because calling an empty std::function throws std::bad_function_call.
    if (const auto& show = presenter()) {
        show(context, offer);
        return;
    }
    kLog.info(
        QStringLiteral("no sheet presenter; update %1 -> %2 not shown").arg(offer.currentVersion, offer.targetVersion));
}

QCoro::Task<void> UpdateChecker::check(QPointer<QObject> context, QString subscribeToken) {
    try {
        const QString current = currentVersion();
        const auto info = co_await fetchVersionData(subscribeToken);
        if (!info) co_return;
        const QString target = info->windowsVersion;
        const QString url = info->windowsDownloadUrl;
        if (target.isEmpty() || url.isEmpty()) co_return;
        kLog.debug(QStringLiteral("current=") + current + QStringLiteral(", target=") + target);
        // The QPointer turns null if the screen was destroyed during the fetch. Leaving before the
        // version is recorded keeps it available to the next check.
        if (!needsUpdate(current, target) || !context) co_return;
        // Decided and recorded with no wait in between: of two checks that overlap, the later
        // one finds the version taken.
        if (s_offered.contains(target)) {
            kLog.debug(QStringLiteral("version %1 was offered in this run already").arg(target));
            co_return;
        }
        s_offered.insert(target);
        showUpdateSheet(context, {current, target, url});
    } catch (const std::exception& e) {
        kLog.debug(QStringLiteral("auto check failed: ") + errorText(e));
    }
}

QCoro::Task<void> UpdateChecker::manualCheck(QPointer<QObject> context) {
    enum class Kind { info, success, error };
    // Capturing by reference is sound because the parameter lives in the coroutine's frame across
    // every wait. It is tested at each call, as the screen may close in between.
    const auto toast = [&context](Kind kind, const QString& key, const QStringList& args = {}) {
        if (!context) return;
        const QString text = i18n::tr(key, args);
        switch (kind) {
        case Kind::info: AppToast::info(context, text); break;
        case Kind::success: AppToast::success(context, text); break;
        case Kind::error: AppToast::error(context, text); break;
        }
    };
    try {
        const panel::user::Subscription fetched = co_await panel::user::subscription();
        if (!fetched.subscribe) {
            toast(Kind::info, QStringLiteral("update.no_subscribe_info"));
            co_return;
        }
        const QString token = textMember(fetched.data, "token");
        if (token.isEmpty()) {
            toast(Kind::info, QStringLiteral("update.no_subscribe_info"));
            co_return;
        }
        const QString current = currentVersion();
        const auto info = co_await fetchVersionData(token);
        // A source failure that was already caught and logged ends here; an exception that gets
        // past the source leads to the retry toast instead.
        if (!info) {
            toast(Kind::info, QStringLiteral("update.check_failed"));
            co_return;
        }
        const QString target = info->windowsVersion;
        const QString url = info->windowsDownloadUrl;
        // A source that answered but names no version or no address counts as having nothing
        // newer, not as a failure.
        if (target.isEmpty() || url.isEmpty()) {
            toast(Kind::success, QStringLiteral("update.already_latest"));
            co_return;
        }
        if (!needsUpdate(current, target)) {
            const QStringList args{current};
            toast(Kind::success, QStringLiteral("update.already_latest_v"), args);
            co_return;
        }
        if (context) {
            // Recorded only when there is a screen to show it on, so a closed one leaves the
            // version to a later silent check.
            s_offered.insert(target);
            showUpdateSheet(context, {current, target, url});
        }
        co_return;
    } catch (const std::exception& e) {
        kLog.debug(QStringLiteral("manual check failed: ") + errorText(e));
    }
    // Reached only through the handler, since every path in the try block returns.
    toast(Kind::error, QStringLiteral("update.check_retry"));
}
