// Sign-in, registration, e-mail codes and password reset, with the checks of the panels'
// passport controllers in their order. The public settings that switch them (e-mail
// verification, invite force, the e-mail whitelist, the captcha) are read from the same
// guest/comm/config map the client is given, so a test turns one on in one place.
#include "panel/panel_simulator.h"

#include <QRandomGenerator>
#include <QUuid>
#include <nlohmann/json.hpp>

namespace testbed {

using json = nlohmann::ordered_json;

namespace {

constexpr qint64 kCodeLifetimeSecs = 300;  // a mailed code counts this long
constexpr qint64 kCodeResendSecs = 60;     // and a new one may be asked for after this

// Email and password as the panels' sign-in forms check them.
void credentialRules(PanelValidator& v, const PanelContext& ctx) {
    v.field(QStringLiteral("email"))
        .required(ctx.tr("Email can not be empty"))
        .email(ctx.tr("Email format is incorrect"));
    v.field(QStringLiteral("password"))
        .required(ctx.tr("Password can not be empty"))
        .minLength(8, ctx.tr("Password must be greater than 8 digits"));
}

// Admin switches in the public settings are 0/1 numbers; anything else counts as off.
bool switchOn(const json& settings, const char* key) {
    const auto it = settings.find(key);
    return it != settings.end() && it->is_number() && it->get<double>() == 1;
}

// The allowed e-mail domains, when the whitelist is on (the map then holds a list, else 0).
std::optional<QStringList> whitelist(const PanelContext& ctx) {
    const json& settings = ctx.state().guestConfig;
    const auto it = settings.find("email_whitelist_suffix");
    if (it == settings.end() || !it->is_array() || it->empty()) return std::nullopt;
    QStringList out;
    for (const auto& suffix : *it) {
        if (suffix.is_string()) out << QString::fromStdString(suffix.get<std::string>());
    }
    return out;
}

bool suffixAllowed(const QString& email, const QStringList& suffixes) {
    const qsizetype at = email.lastIndexOf(QLatin1Char('@'));
    return at >= 0 && suffixes.contains(email.mid(at + 1));
}

// The captcha, when the admin turned it on. The simulator cannot ask the captcha service, so
// any answer in the field the panel reads passes; a missing one fails as a wrong one does.
bool captchaPasses(const PanelContext& ctx) {
    const json& settings = ctx.state().guestConfig;
    if (!ctx.xboard()) return !switchOn(settings, "is_recaptcha") || ctx.input(QStringLiteral("recaptcha_data"));
    if (!switchOn(settings, "is_captcha")) return true;
    const std::string type = settings.value("captcha_type", std::string("recaptcha"));
    const QString field = type == "turnstile"      ? QStringLiteral("turnstile_token")
                          : type == "recaptcha-v3" ? QStringLiteral("recaptcha_v3_token")
                                                   : QStringLiteral("recaptcha_data");
    return ctx.input(field).has_value();
}

// The code mailed to an address, while it counts.
std::optional<QString> liveCode(const PanelContext& ctx, const QString& email) {
    const QString key = email.toLower();
    const PanelState& s = ctx.state();
    if (!s.emailCodes.contains(key)) return std::nullopt;
    if (const auto sent = s.emailCodeSentAt.constFind(key);
        sent != s.emailCodeSentAt.constEnd() && s.now() - *sent >= kCodeLifetimeSecs) {
        return std::nullopt;
    }
    return s.emailCodes.value(key);
}

void forgetCode(PanelState& s, const QString& email) {
    s.emailCodes.remove(email.toLower());
    s.emailCodeSentAt.remove(email.toLower());
}

// The sign-in reply: V2Board hands out the raw token, XBoard the header value ready to send.
json authReply(PanelContext& ctx, PanelUser& user, bool registering) {
    const QString token = newSessionToken(ctx.flavour(), user.id);
    user.sessions << token;
    user.lastLoginAt = ctx.state().now();
    // A new account's model never loaded the admin column, so both panels send null there.
    const json isAdmin = registering ? json(nullptr) : ctx.flag(user.isAdmin);
    if (ctx.xboard()) {
        return json{{"token", user.subscribeToken.toStdString()},
                    {"auth_data", ("Bearer " + token).toStdString()},
                    {"is_admin", isAdmin}};
    }
    return json{{"token", user.subscribeToken.toStdString()},
                {"is_admin", isAdmin},
                {"auth_data", token.toStdString()}};
}

// Counts per key within a window; true once the limit is reached.
bool limited(QHash<QString, QPair<int, qint64>>& counters, const QString& key, int limit, int minutes, qint64 now) {
    if (limit <= 0) return false;
    const auto it = counters.constFind(key);
    if (it == counters.constEnd()) return false;
    if (now - it->second > qint64(minutes) * 60) {
        counters.remove(key);
        return false;
    }
    return it->first >= limit;
}

void count(QHash<QString, QPair<int, qint64>>& counters, const QString& key, qint64 now) {
    auto& c = counters[key];
    if (c.first == 0) c.second = now;
    ++c.first;
}

// Every request reaches the simulator from loopback: one address for the per-address limit.
const QString kClientAddress = QStringLiteral("127.0.0.1");

}  // namespace

void registerPassportRoutes(PanelSimulator& sim) {
    sim.addRoute(QStringLiteral("POST"), QStringLiteral("passport/auth/login"), [](PanelContext& ctx) {
        PanelValidator v(ctx);
        credentialRules(v, ctx);
        if (auto bad = v.failure()) return *bad;
        const QString email = *ctx.input(QStringLiteral("email"));
        const QString password = *ctx.input(QStringLiteral("password"));
        PanelSettings& settings = ctx.state().settings;
        auto& errors = ctx.state().passwordErrors;
        const qint64 now = ctx.state().now();
        if (limited(errors, email, settings.passwordLimitCount, settings.passwordLimitMinutes, now)) {
            return ctx.fail(ctx.tr("There are too many password errors, please try again after :minute minutes.",
                                   {{QStringLiteral("minute"), QString::number(settings.passwordLimitMinutes)}}),
                            429);
        }
        // XBoard finds the address whatever its case; V2Board only as written.
        PanelUser* user = ctx.state().userByEmail(email, ctx.xboard() ? Qt::CaseInsensitive : Qt::CaseSensitive);
        if (!user) return ctx.fail(ctx.tr("Incorrect email or password"));
        if (user->password != password) {
            count(errors, email, now);
            return ctx.fail(ctx.tr("Incorrect email or password"));
        }
        if (user->banned) return ctx.fail(ctx.tr("Your account has been suspended"));
        return ctx.ok(authReply(ctx, *user, false));
    });

    sim.addRoute(QStringLiteral("POST"), QStringLiteral("passport/comm/sendEmailVerify"), [](PanelContext& ctx) {
        PanelValidator v(ctx);
        v.field(QStringLiteral("email"))
            .required(ctx.tr("Email can not be empty"))
            .email(ctx.tr("Email format is incorrect"));
        if (auto bad = v.failure()) return *bad;
        const QString email = *ctx.input(QStringLiteral("email"));
        PanelState& s = ctx.state();
        if (!captchaPasses(ctx)) return ctx.fail(ctx.tr("Invalid code is incorrect"));
        // XBoard refuses to mail a new address outside the whitelist; V2Board waits for the register call.
        if (ctx.xboard()) {
            const auto suffixes = whitelist(ctx);
            if (suffixes && !s.userByEmail(email) && !suffixAllowed(email, *suffixes)) {
                return ctx.fail(ctx.tr("Email suffix is not in whitelist"));
            }
        }
        const QString key = email.toLower();
        if (const auto sent = s.emailCodeSentAt.constFind(key);
            sent != s.emailCodeSentAt.constEnd() && s.now() - *sent < kCodeResendSecs) {
            return ctx.fail(ctx.tr("Email verification code has been sent, please request again later"));
        }
        const QString code =
            QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(1000000), 6, 10, QLatin1Char('0'));
        s.emailCodes.insert(key, code);
        s.emailCodeSentAt.insert(key, s.now());
        return ctx.ok(true);
    });

    sim.addRoute(QStringLiteral("POST"), QStringLiteral("passport/auth/register"), [](PanelContext& ctx) {
        PanelValidator v(ctx);
        credentialRules(v, ctx);
        if (auto bad = v.failure()) return *bad;
        const QString email = *ctx.input(QStringLiteral("email"));
        PanelState& s = ctx.state();
        const json& settings = s.guestConfig;
        const qint64 now = s.now();
        if (limited(s.registrations, kClientAddress, s.settings.registerLimitCount, s.settings.registerLimitMinutes,
                    now)) {
            return ctx.fail(QStringLiteral("注册频繁，请等待 %1 分钟后再次尝试").arg(s.settings.registerLimitMinutes),
                            429);
        }
        if (!captchaPasses(ctx)) return ctx.fail(ctx.tr("Invalid code is incorrect"));
        if (const auto suffixes = whitelist(ctx); suffixes && !suffixAllowed(email, *suffixes)) {
            return ctx.fail(QStringLiteral("邮箱后缀不处于白名单中"));
        }
        if (s.settings.emailGmailLimit) {
            const qsizetype at = email.lastIndexOf(QLatin1Char('@'));
            const QString local = email.left(at);
            if (email.mid(at + 1).compare(QLatin1String("gmail.com"), Qt::CaseInsensitive) == 0 &&
                (local.contains(QLatin1Char('.')) || local.contains(QLatin1Char('+')))) {
                return ctx.fail(QStringLiteral("不支持 Gmail 别名邮箱"));
            }
        }
        if (s.settings.stopRegister) return ctx.fail(QStringLiteral("本站已关闭注册"));
        const bool inviteForced = switchOn(settings, "is_invite_force");
        const auto inviteCode = ctx.input(QStringLiteral("invite_code"));
        if (inviteForced && !inviteCode) return ctx.fail(QStringLiteral("必须使用邀请码才可以注册"), 422);
        if (switchOn(settings, "is_email_verify")) {
            const auto code = ctx.input(QStringLiteral("email_code"));
            if (!code) return ctx.fail(ctx.tr("Email verification code cannot be empty"), 422);
            if (liveCode(ctx, email) != *code) return ctx.fail(ctx.tr("Incorrect email verification code"));
        }
        if (s.userByEmail(email)) return ctx.fail(ctx.tr("Email already exists"));
        std::optional<int> invitedBy;
        if (inviteCode) {
            // An unknown code only matters where one is required; otherwise it is ignored.
            if (s.inviteCodes.contains(*inviteCode)) invitedBy = s.inviteCodes.value(*inviteCode);
            else if (inviteForced) return ctx.fail(QStringLiteral("邀请码无效"));
        }
        PanelUser user;
        user.id = s.nextUserId();
        user.email = email;
        user.password = *ctx.input(QStringLiteral("password"));
        user.authToken = newSessionToken(ctx.flavour(), user.id);
        user.subscribeToken = randomHex(16);
        user.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        user.createdAt = now;
        user.resetDay.reset();
        user.inviteUserId = invitedBy;
        s.users.push_back(user);
        forgetCode(s, email);
        count(s.registrations, kClientAddress, now);
        return ctx.ok(authReply(ctx, s.users.back(), true));
    });

    sim.addRoute(QStringLiteral("POST"), QStringLiteral("passport/auth/forget"), [](PanelContext& ctx) {
        PanelValidator v(ctx);
        credentialRules(v, ctx);
        v.field(QStringLiteral("email_code")).required(ctx.tr("Email verification code cannot be empty"));
        if (auto bad = v.failure()) return *bad;
        const QString email = *ctx.input(QStringLiteral("email"));
        const QString code = *ctx.input(QStringLiteral("email_code"));
        PanelState& s = ctx.state();
        PanelSettings& settings = s.settings;
        auto& errors = s.resetCodeErrors;
        const qint64 now = s.now();
        // Only XBoard limits wrong reset codes.
        if (ctx.xboard() &&
            limited(errors, email.toLower(), settings.resetCodeLimitCount, settings.resetCodeLimitMinutes, now)) {
            return ctx.fail(QStringLiteral("重置失败，请稍后再试"), 429);
        }
        if (liveCode(ctx, email) != code) {
            if (ctx.xboard()) count(errors, email.toLower(), now);
            return ctx.fail(ctx.tr("Incorrect email verification code"));
        }
        PanelUser* user = s.userByEmail(email);
        if (!user) return ctx.fail(ctx.tr("This email is not registered in the system"));
        user->password = *ctx.input(QStringLiteral("password"));
        forgetCode(s, email);
        return ctx.ok(true);
    });
}

}  // namespace testbed
