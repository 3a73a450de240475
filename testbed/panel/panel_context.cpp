/*
 * Answers the questions that depend on one request and on the panel's flavour: who sent it, what a
 * result or refusal looks like as JSON, and in which language a message is shown. The user is
 * looked up in the simulator's state by a credential or a subscribe token taken from the request.
 * Results and refusals are then wrapped for the flavour: XBoard mostly uses an envelope of status,
 * message, data and error, the other flavour a bare data or message object. The replies are
 * returned as values, and nothing here writes to a socket.
 */
#include "models/json_text.h"
#include "panel/panel_simulator.h"
#include <nlohmann/json.hpp>

namespace testbed {

using json = nlohmann::ordered_json;

namespace {

// zh-CN texts of the English message keys the panels translate. Keys without an entry are
// shown as they stand, as the framework does.
const QHash<QString, QString>& zhCn() {
    // Built once, on the first call, and shared by reference afterwards. Placeholders such as
    // ":minute" must stay unchanged in the Chinese text, because tr() fills them in after the
    // lookup.
    static const QHash<QString, QString> table = {
        {QStringLiteral("Incorrect email or password"), QStringLiteral("邮箱或密码错误")},
        {QStringLiteral("Your account has been suspended"), QStringLiteral("该账户已被停止使用")},
        {QStringLiteral("Email can not be empty"), QStringLiteral("邮箱不能为空")},
        {QStringLiteral("Email format is incorrect"), QStringLiteral("邮箱格式不正确")},
        {QStringLiteral("Password can not be empty"), QStringLiteral("密码不能为空")},
        {QStringLiteral("Password must be greater than 8 digits"), QStringLiteral("密码必须大于 8 个字符")},
        {QStringLiteral("Email verification code cannot be empty"), QStringLiteral("邮箱验证码不能为空")},
        {QStringLiteral("Incorrect email verification code"), QStringLiteral("邮箱验证码有误")},
        {QStringLiteral("Email already exists"), QStringLiteral("邮箱已在系统中存在")},
        {QStringLiteral("Invalid code is incorrect"), QStringLiteral("验证码有误")},
        {QStringLiteral("Email verification code has been sent, please request again later"),
         QStringLiteral("验证码已发送，请过一会儿再请求")},
        {QStringLiteral("This email is not registered in the system"), QStringLiteral("该邮箱不存在系统中")},
        {QStringLiteral("The user does not exist"), QStringLiteral("该用户不存在")},
        {QStringLiteral("Subscription plan does not exist"), QStringLiteral("订阅计划不存在")},
        {QStringLiteral("Order does not exist"), QStringLiteral("订单不存在")},
        {QStringLiteral("Order does not exist or has been paid"), QStringLiteral("订单不存在或已支付")},
        {QStringLiteral("Invalid parameter"), QStringLiteral("参数错误")},
        {QStringLiteral("Ticket does not exist"), QStringLiteral("工单不存在")},
        {QStringLiteral("Invalid coupon"), QStringLiteral("优惠券无效")},
        {QStringLiteral("There are too many password errors, please try again after :minute minutes."),
         QStringLiteral("密码错误次数过多，请 :minute 分钟后再试")},
        {QStringLiteral("Email suffix is not in whitelist"), QStringLiteral("邮箱后缀不在白名单中")},
    };
    return table;
}

}  // namespace

// Hands out a reference to the simulator's state, not a copy, so a change made through it outlives
// this request.
PanelState& PanelContext::state() { return m_sim.state(); }
const PanelState& PanelContext::state() const { return m_sim.state(); }
PanelFlavour PanelContext::flavour() const { return m_sim.flavour(); }

// XBoard reads the Authorization header alone. The other flavour prefers the auth_data field and
// falls back to the whole header, trimmed; input() drops empty values, so a blank auth_data also
// leads to the header.
QString PanelContext::credential() const {
    const QString header = QString::fromUtf8(m_request.header("authorization"));
    if (xboard()) {
        // The framework's bearer token: what follows the last "Bearer ", up to a comma.
        const qsizetype at = header.lastIndexOf(QLatin1String("Bearer "));
        // Without the scheme word there is no credential, and the raw header is not tried. With
        // it, "Bearer abc,x" gives "abc"; the 7 below is the length of "Bearer " with its space.
        if (at < 0) return QString();
        QString token = header.mid(at + 7);
        if (const qsizetype comma = token.indexOf(QLatin1Char(',')); comma >= 0) token.truncate(comma);
        return token;
    }
    return input(QStringLiteral("auth_data")).value_or(header.trimmed());
}

// Null means not signed in. An empty credential is stopped here, before the lookup, so it can't
// match a user whose stored value is empty. Callers must check the pointer before they use it.
PanelUser* PanelContext::user() {
    const QString token = credential();
    return token.isEmpty() ? nullptr : state().userByCredential(token);
}

// Finds the user by subscribe token, which is separate from the sign-in credential of user(). A
// token field in the body or query comes first; XBoard also takes one from the route, and that one
// is used as it stands, untrimmed.
PanelUser* PanelContext::clientUser() {
    std::optional<QString> token = input(QStringLiteral("token"));
    if (!token && xboard() && m_request.routeParams.contains(QStringLiteral("token"))) {
        token = m_request.routeParams.value(QStringLiteral("token"));
    }
    return token ? state().userBySubscribeToken(*token) : nullptr;
}

// XBoard's success text is fixed and does not pass through tr(), so it stays Chinese even when the
// request asks for en-US.
PanelReply PanelContext::ok(const json& data) const {
    if (xboard()) {
        return PanelReply::php(
            200, json{{"status", "success"}, {"message", "操作成功"}, {"data", data}, {"error", nullptr}});
    }
    return PanelReply::php(200, json{{"data", data}});
}

// Lists with a total skip the envelope of ok() in both flavours: data and total stand side by side
// at the top level.
PanelReply PanelContext::page(const json& list, qint64 total) const {
    return PanelReply::php(200, json{{"data", list}, {"total", total}});
}

PanelReply PanelContext::raw(const json& body, int status) const { return PanelReply::php(status, body); }

// XBoard gets true or false, the other flavour 1 or 0. The overload below keeps an unset value as
// null, so it can be told from false.
json PanelContext::flag(bool value) const { return xboard() ? json(value) : json(value ? 1 : 0); }

json PanelContext::flag(const std::optional<bool>& value) const { return value ? flag(*value) : json(nullptr); }

// The status argument counts for XBoard only; the other flavour answers 500 for every refusal made
// here, so its clients must go by the message. The text is sent as given, so translate it with
// tr() first.
PanelReply PanelContext::fail(const QString& message, int xboardStatus) const {
    if (xboard()) {
        return PanelReply::php(
            xboardStatus,
            json{{"status", "fail"}, {"message", message.toStdString()}, {"data", nullptr}, {"error", nullptr}});
    }
    return PanelReply::php(500, json{{"message", message.toStdString()}});
}

// The errors object goes out unchanged under 422 in both flavours; only the message differs.
PanelReply PanelContext::validation(const json& errors) const {
    std::string message = "The given data was invalid.";
    if (xboard()) {
        // The newer framework sums the failures up: the first one and how many more.
        std::vector<std::string> all;
        // Messages are gathered over all fields in the object's order, and a field whose value is
        // not a list adds nothing to the sum. Three messages give "<first> (and 2 more errors)",
        // two give "(and 1 more error)", and none leaves the text empty.
        for (const auto& [field, list] : errors.items()) {
            if (list.is_array()) {
                for (const auto& m : list) all.push_back(m.is_string() ? m.get<std::string>() : json_text::dump(m));
            }
        }
        message = all.empty() ? std::string() : all.front();
        if (all.size() > 1) {
            const size_t more = all.size() - 1;
            message += " (and " + std::to_string(more) + (more == 1 ? " more error)" : " more errors)");
        }
    }
    return PanelReply::php(422, json{{"message", message}, {"errors", errors}});
}

PanelReply PanelContext::notSignedIn() const {
    return errorBody(403, QString::fromUtf8(PanelSimulator::kNotSignedIn), nullptr);
}

PanelReply PanelContext::clientTokenRefused(bool tokenMissing) const {
    return errorBody(403, tokenMissing ? QStringLiteral("token is null") : QStringLiteral("token is error"), nullptr);
}

PanelReply PanelContext::notFound() const {
    // The other flavour sends an empty message. XBoard names the path without its leading slashes,
    // so "/api/x" reads "The route api/x could not be found."
    if (!xboard()) return PanelReply::php(404, json{{"message", ""}});
    QString path = m_request.path;
    while (path.startsWith(QLatin1Char('/'))) path.remove(0, 1);
    return PanelReply::php(404, json{{"message", ("The route " + path + " could not be found.").toStdString()}});
}

PanelReply PanelContext::methodNotAllowed(const QStringList& allowed) const {
    const QString message = QStringLiteral("The %1 method is not supported for this route. Supported methods: %2.")
                                .arg(m_request.method, allowed.join(QStringLiteral(", ")));
    return PanelReply::php(405, json{{"message", message.toStdString()}});
}

// The same body for both flavours, with no envelope and no translation.
PanelReply PanelContext::uncaught() const {
    return PanelReply::php(500, json{{"message", "遇到了些问题，我们正在进行处理"}});
}

// Shared by the refusals above and by staged status faults. The order of the checks matters: a
// non-null errors value, even an empty object, picks the message-and-errors form in either flavour
// before the envelope is considered.
PanelReply PanelContext::errorBody(int status, const std::optional<QString>& message, const json& errors) const {
    if (!errors.is_null()) {
        return PanelReply::php(status,
                               json{{"message", message.value_or(QString()).toStdString()}, {"errors", errors}});
    }
    if (xboard()) {
        return PanelReply::php(status, json{{"status", "fail"},
                                            {"message", message.value_or(QString()).toStdString()},
                                            {"data", nullptr},
                                            {"error", nullptr}});
    }
    // With neither message nor errors the body is empty, though still labelled as JSON.
    if (!message) return PanelReply::text(status, QByteArray(), "application/json");
    return PanelReply::php(status, json{{"message", message->toStdString()}});
}

// The English text is itself the lookup key, so changing its wording at a call site loses the
// translation and shows English.
QString PanelContext::tr(const char* englishKey, const QList<QPair<QString, QString>>& args) const {
    const QString key = QString::fromUtf8(englishKey);
    // Only the exact value "en-US" gives English; a missing header or any other language gives
    // Chinese where the table has an entry.
    QString text = m_request.header("content-language") == "en-US" ? key : zhCn().value(key, key);
    // With the pair ("minute", "5"), ":minute" becomes "5". Pairs apply in order and match plain
    // text, so a name that begins another name would also hit the longer placeholder.
    for (const auto& [name, value] : args) text.replace(QLatin1Char(':') + name, value);
    return text;
}

// Builds on the Host header, so links lead back to the address the client used; without that
// header the simulator's own base URL is used.
QString PanelContext::siteUrl() const {
    const QByteArray host = m_request.header("host");
    return host.isEmpty() ? m_sim.baseUrl() : QStringLiteral("http://") + QString::fromLatin1(host);
}

}  // namespace testbed
