// Sign-in, registration and password reset.
#include "panel/panel_simulator.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QUuid>

namespace testbed {

using json = nlohmann::ordered_json;

namespace {

// Email and password as the panels' sign-in forms check them.
void credentialRules(PanelValidator& v, const PanelContext& ctx) {
    v.field(QStringLiteral("email"))
        .required(ctx.tr("Email can not be empty"))
        .email(ctx.tr("Email format is incorrect"));
    v.field(QStringLiteral("password"))
        .required(ctx.tr("Password can not be empty"))
        .minLength(8, ctx.tr("Password must be greater than 8 digits"));
}

// The sign-in reply: V2Board hands out the raw token, XBoard the header value ready to send.
json authReply(PanelContext& ctx, PanelUser& user, bool registering) {
    const QString token = newSessionToken(ctx.flavour(), user.id);
    user.sessions << token;
    user.lastLoginAt = QDateTime::currentSecsSinceEpoch();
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

// Counts failures per e-mail within a window; true once the limit is reached.
bool limited(QHash<QString, QPair<int, qint64>>& counters, const QString& key, int limit, int minutes) {
    if (limit <= 0) return false;
    const auto it = counters.constFind(key);
    if (it == counters.constEnd()) return false;
    if (QDateTime::currentSecsSinceEpoch() - it->second > qint64(minutes) * 60) {
        counters.remove(key);
        return false;
    }
    return it->first >= limit;
}

void countFailure(QHash<QString, QPair<int, qint64>>& counters, const QString& key) {
    auto& c = counters[key];
    if (c.first == 0) c.second = QDateTime::currentSecsSinceEpoch();
    ++c.first;
}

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
        if (limited(errors, email, settings.passwordLimitCount, settings.passwordLimitMinutes)) {
            return ctx.fail(ctx.tr("There are too many password errors, please try again after :minute minutes.",
                                   {{QStringLiteral("minute"), QString::number(settings.passwordLimitMinutes)}}),
                            429);
        }
        // XBoard finds the address whatever its case; V2Board only as written.
        PanelUser* user = ctx.state().userByEmail(email, ctx.xboard() ? Qt::CaseInsensitive : Qt::CaseSensitive);
        if (!user) return ctx.fail(ctx.tr("Incorrect email or password"));
        if (user->password != password) {
            countFailure(errors, email);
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
        const QString code =
            QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(1000000), 6, 10, QLatin1Char('0'));
        ctx.state().emailCodes.insert(email.toLower(), code);
        return ctx.ok(true);
    });

    sim.addRoute(QStringLiteral("POST"), QStringLiteral("passport/auth/register"), [](PanelContext& ctx) {
        PanelValidator v(ctx);
        credentialRules(v, ctx);
        if (auto bad = v.failure()) return *bad;
        const QString email = *ctx.input(QStringLiteral("email"));
        const json& settings = ctx.state().guestConfig;
        if (settings.value("is_invite_force", 0) == 1 && !ctx.input(QStringLiteral("invite_code"))) {
            return ctx.fail(QStringLiteral("必须使用邀请码才可以注册"), 422);
        }
        if (settings.value("is_email_verify", 0) == 1) {
            const auto code = ctx.input(QStringLiteral("email_code"));
            if (!code) return ctx.fail(ctx.tr("Email verification code cannot be empty"), 422);
            if (ctx.state().emailCodes.value(email.toLower()) != *code) {
                return ctx.fail(ctx.tr("Incorrect email verification code"));
            }
        }
        if (ctx.state().userByEmail(email)) return ctx.fail(ctx.tr("Email already exists"));
        PanelUser user;
        user.id = ctx.state().nextUserId();
        user.email = email;
        user.password = *ctx.input(QStringLiteral("password"));
        user.authToken = newSessionToken(ctx.flavour(), user.id);
        user.subscribeToken = randomHex(16);
        user.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        user.createdAt = QDateTime::currentSecsSinceEpoch();
        user.resetDay.reset();
        ctx.state().users.push_back(user);
        ctx.state().emailCodes.remove(email.toLower());
        return ctx.ok(authReply(ctx, ctx.state().users.back(), true));
    });

    sim.addRoute(QStringLiteral("POST"), QStringLiteral("passport/auth/forget"), [](PanelContext& ctx) {
        PanelValidator v(ctx);
        credentialRules(v, ctx);
        v.field(QStringLiteral("email_code")).required(ctx.tr("Email verification code cannot be empty"));
        if (auto bad = v.failure()) return *bad;
        const QString email = *ctx.input(QStringLiteral("email"));
        const QString code = *ctx.input(QStringLiteral("email_code"));
        PanelSettings& settings = ctx.state().settings;
        auto& errors = ctx.state().resetCodeErrors;
        // Only XBoard limits wrong reset codes.
        if (ctx.xboard() &&
            limited(errors, email.toLower(), settings.resetCodeLimitCount, settings.resetCodeLimitMinutes)) {
            return ctx.fail(QStringLiteral("重置失败，请稍后再试"), 429);
        }
        if (ctx.state().emailCodes.value(email.toLower()) != code) {
            if (ctx.xboard()) countFailure(errors, email.toLower());
            return ctx.fail(ctx.tr("Incorrect email verification code"));
        }
        PanelUser* user = ctx.state().userByEmail(email);
        if (!user) return ctx.fail(ctx.tr("This email is not registered in the system"));
        user->password = *ctx.input(QStringLiteral("password"));
        ctx.state().emailCodes.remove(email.toLower());
        return ctx.ok(true);
    });
}

}  // namespace testbed
