// Sign-in, registration and password reset.
#include "panel/panel_simulator.h"

#include <QRandomGenerator>
#include <QRegularExpression>

namespace testbed {

using json = nlohmann::ordered_json;

namespace {

QString newToken() {
    QByteArray raw(16, Qt::Uninitialized);
    for (auto& c : raw) c = char(QRandomGenerator::global()->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

bool looksLikeEmail(const QString& email) {
    static const QRegularExpression re(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return re.match(email).hasMatch();
}

json authReply(const PanelContext& ctx, const PanelUser& user) {
    // XBoard hands back the header value ready to send; V2Board the bare token.
    const QString authData = ctx.flavour() == PanelFlavour::XBoard
                                 ? QStringLiteral("Bearer ") + user.authToken
                                 : user.authToken;
    return json{{"token", user.subscribeToken.toStdString()},
                {"is_admin", 0},
                {"auth_data", authData.toStdString()}};
}

// Required fields missing, in the panel's validation shape; nothing when all are there.
std::optional<PanelReply> requireFields(const PanelContext& ctx, std::initializer_list<const char*> names) {
    json errors = json::object();
    QString first;
    for (const char* name : names) {
        const auto v = ctx.request().field(QString::fromLatin1(name));
        if (!v || v->trimmed().isEmpty()) {
            const QString text = QStringLiteral("%1 不能为空").arg(QString::fromLatin1(name));
            if (first.isEmpty()) first = text;
            errors[name] = json::array({text.toStdString()});
        }
    }
    if (errors.empty()) return std::nullopt;
    return ctx.validation(first, errors);
}

}  // namespace

void registerPassportRoutes(PanelSimulator& sim) {
    sim.addRoute(QStringLiteral("POST"), QStringLiteral("passport/auth/login"), [](PanelContext& ctx) {
        if (auto bad = requireFields(ctx, {"email", "password"})) return *bad;
        PanelUser* user = ctx.state().userByEmail(*ctx.request().field(QStringLiteral("email")));
        if (!user || user->password != *ctx.request().field(QStringLiteral("password"))) {
            return ctx.fail(QStringLiteral("邮箱或密码错误"));
        }
        return ctx.ok(authReply(ctx, *user));
    });

    sim.addRoute(QStringLiteral("POST"), QStringLiteral("passport/comm/sendEmailVerify"), [](PanelContext& ctx) {
        if (auto bad = requireFields(ctx, {"email"})) return *bad;
        const QString email = *ctx.request().field(QStringLiteral("email"));
        if (!looksLikeEmail(email)) {
            return ctx.validation(QStringLiteral("邮箱格式不正确"),
                                  json{{"email", json::array({"邮箱格式不正确"})}});
        }
        const QString code = QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(1000000), 6, 10,
                                                       QLatin1Char('0'));
        ctx.state().emailCodes.insert(email.toLower(), code);
        return ctx.ok(true);
    });

    sim.addRoute(QStringLiteral("POST"), QStringLiteral("passport/auth/register"), [](PanelContext& ctx) {
        if (auto bad = requireFields(ctx, {"email", "password"})) return *bad;
        const QString email = *ctx.request().field(QStringLiteral("email"));
        const QString password = *ctx.request().field(QStringLiteral("password"));
        json errors = json::object();
        if (!looksLikeEmail(email)) errors["email"] = json::array({"邮箱格式不正确"});
        if (password.size() < 8) errors["password"] = json::array({"密码必须大于8个字符"});
        if (!errors.empty()) {
            return ctx.validation(QString::fromStdString(errors.begin()->at(0).get<std::string>()), errors);
        }
        const json& settings = ctx.state().guestConfig;
        if (settings.value("is_invite_force", 0) == 1 &&
            ctx.request().field(QStringLiteral("invite_code")).value_or(QString()).trimmed().isEmpty()) {
            return ctx.fail(QStringLiteral("必须使用邀请码才可以注册"));
        }
        if (settings.value("is_email_verify", 0) == 1) {
            const QString code = ctx.request().field(QStringLiteral("email_code")).value_or(QString());
            if (code.isEmpty() || ctx.state().emailCodes.value(email.toLower()) != code) {
                return ctx.fail(QStringLiteral("邮箱验证码有误"));
            }
        }
        if (ctx.state().userByEmail(email)) return ctx.fail(QStringLiteral("邮箱已在系统中存在"));
        PanelUser user;
        user.email = email;
        user.password = password;
        user.authToken = newToken();
        user.subscribeToken = newToken();
        user.uuid = newToken();
        ctx.state().users.push_back(user);
        ctx.state().emailCodes.remove(email.toLower());
        return ctx.ok(authReply(ctx, ctx.state().users.back()));
    });

    sim.addRoute(QStringLiteral("POST"), QStringLiteral("passport/auth/forget"), [](PanelContext& ctx) {
        if (auto bad = requireFields(ctx, {"email", "password", "email_code"})) return *bad;
        const QString email = *ctx.request().field(QStringLiteral("email"));
        const QString code = *ctx.request().field(QStringLiteral("email_code"));
        if (ctx.state().emailCodes.value(email.toLower()) != code) {
            return ctx.fail(QStringLiteral("邮箱验证码有误"));
        }
        PanelUser* user = ctx.state().userByEmail(email);
        if (!user) return ctx.fail(QStringLiteral("该邮箱不存在系统中"));
        user->password = *ctx.request().field(QStringLiteral("password"));
        ctx.state().emailCodes.remove(email.toLower());
        return ctx.ok(true);
    });
}

}  // namespace testbed
