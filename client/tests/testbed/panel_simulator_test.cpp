// The panel simulator answers as the real panels do, per flavour: status, envelope and field
// types of every path it serves, the guards' refusals, the framework's own replies, and the
// program on loopback.
#include "panel/panel_simulator.h"
#include "models/json_text.h"
#include "panel/panel_shapes.h"
#include "panel/panel_support.h"
#include "testbed/panel_shape_support.h"

#include <QDateTime>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <limits>

using testbed::PanelFault;
using testbed::PanelFlavour;
using testbed::PanelSimulator;
using json = nlohmann::ordered_json;

namespace {

using namespace panel_shape_support;

// Despite its name, the refusal for a caller who is not signed in or whose credential is unknown.
// Kept as JSON so that it compares directly with a payload and can share a conditional expression
// with json::array().
const json kSignedIn = "未登录或登陆已过期";

// One simulator serves the whole table without a reseed, so the rows form a sequence: the ticket
// rows open, answer and close ticket 1, the commission rows use up one balance, and the password
// change comes near the end because it invalidates the password used above. Add rows where the
// state they need exists and where they do not disturb a later count.
TEST_P(PanelShapes, EveryServedPathAnswersInTheFlavoursShape) {
    const bool xb = xboard();
    // The fork follows V2Board except where a row says otherwise, so the rows use two switches: xb
    // for the family and fork for the fork's own additions.
    const bool fork = GetParam() == PanelFlavour::XiaoV2Board;
    // A form body with "%40" for the "@". It also serves the row that registers a taken e-mail
    // and, with or without a code appended, the two reset rows.
    const QByteArray signIn = "email=demo%40tovra.test&password=demo123456";
    const Case cases[] = {
        {"public settings", "GET", "guest/comm/config", {}, Auth::none, 200, Shape::data,
         [xb](const json& d, auto&) {
             expectTypes(d, {{"tos_url", "null|string"}, {"is_email_verify", "int"}, {"is_invite_force", "int"},
                             {"email_whitelist_suffix", "int|array"}, {"is_recaptcha", "int"},
                             {"app_url", "string|null"}},
                         "config");
             // The three additional keys belong to XBoard; elsewhere one of them stands for the
             // group and must be absent.
             if (xb) expectTypes(d, {{"is_captcha", "int"}, {"captcha_type", "string"},
                                     {"recaptcha_v3_score_threshold", "float"}}, "config");
             else EXPECT_FALSE(d.contains("is_captcha"));
         }},
        {"sign-in", "POST", "passport/auth/login", signIn, Auth::none, 200, Shape::data,
         [xb](const json& d, PanelSimulator& sim) {
             expectTypes(d, {{"token", "string"}, {"auth_data", "string"}, {"is_admin", xb ? "bool" : "int"}}, "login");
             const QString auth = QString::fromStdString(d["auth_data"].get<std::string>());
             // Two different secrets come back: "token" is the one in subscription addresses,
             // "auth_data" the one for the Authorization header. This pins which is which.
             EXPECT_EQ(QString::fromStdString(d["token"].get<std::string>()), sim.demoUser().subscribeToken);
             if (xb) {
                 // "Bearer " and 40 characters with their 8-digit checksum.
                 EXPECT_TRUE(auth.startsWith(QLatin1String("Bearer ")));
                 EXPECT_EQ(auth.size(), 7 + 48);
             } else {
                 // Header, claims and signature of a JWT are joined by two dots. The value itself
                 // differs between sign-ins, so only its form is checked.
                 EXPECT_EQ(auth.count(QLatin1Char('.')), 2) << "a JWT: " << auth.toStdString();
             }
         }},
        {"sign-in, wrong password", "POST", "passport/auth/login", "email=demo%40tovra.test&password=wrong-pass",
         Auth::none, xb ? 400 : 500, Shape::business,
         [](const json& m, auto&) { EXPECT_EQ(m, "邮箱或密码错误"); }},
        {"sign-in, unknown e-mail", "POST", "passport/auth/login", "email=who%40tovra.test&password=demo123456",
         Auth::none, xb ? 400 : 500, Shape::business,
         [](const json& m, auto&) { EXPECT_EQ(m, "邮箱或密码错误"); }},
        {"sign-in, malformed e-mail", "POST", "passport/auth/login", "email=demo&password=demo123456", Auth::none,
         422, Shape::validation,
         [xb](const json& b, auto&) {
             // The per-field errors are the same everywhere; the summary is not. XBoard repeats
             // the first error there, the others send one fixed sentence.
             EXPECT_EQ(b["message"], xb ? "邮箱格式不正确" : "The given data was invalid.");
             EXPECT_EQ(b["errors"], json({{"email", {"邮箱格式不正确"}}}));
         }},
        {"sign-in, short password", "POST", "passport/auth/login", "email=demo%40tovra.test&password=short",
         Auth::none, 422, Shape::validation,
         [](const json& b, auto&) { EXPECT_EQ(b["errors"], json({{"password", {"密码必须大于 8 个字符"}}})); }},
        {"sign-in, nothing given", "POST", "passport/auth/login", "email=+&password=", Auth::none, 422,
         Shape::validation,
         [xb](const json& b, auto&) {
             // A "+" in a form body is a space, so this e-mail is blank and counts as missing.
             // With two fields at fault XBoard's summary names the first and counts the one left
             // over.
             EXPECT_EQ(b["message"], xb ? "邮箱不能为空 (and 1 more error)" : "The given data was invalid.");
             // ordered_json keeps its keys in a sequence and compares them in that order, so this
             // expects e-mail before password as well as the two messages.
             EXPECT_EQ(b["errors"], json({{"email", {"邮箱不能为空"}}, {"password", {"密码不能为空"}}}));
         }},
        {"sign-in by GET", "GET", "passport/auth/login", {}, Auth::none, 405, Shape::plain,
         [](const json& m, auto&) {
             // The method is judged before the input: the same path by POST without fields would
             // give validation errors instead.
             EXPECT_EQ(m, "The GET method is not supported for this route. Supported methods: POST.");
         }},
        {"user info by POST", "POST", "user/info", "a=b", Auth::valid, 405, Shape::plain,
         [](const json& m, auto&) {
             // HEAD is listed beside GET although the table never asks for it; the subscription
             // test further down does send one.
             EXPECT_EQ(m, "The POST method is not supported for this route. Supported methods: GET, HEAD.");
         }},
        {"unknown path", "GET", "user/nothing", {}, Auth::valid, 404, Shape::plain,
         [xb](const json& m, auto&) { EXPECT_EQ(m, xb ? "The route api/v1/user/nothing could not be found." : ""); }},
        {"send code", "POST", "passport/comm/sendEmailVerify", "email=new%40tovra.test", Auth::none, 200,
         Shape::data, [](const json& d, auto&) { EXPECT_EQ(d, true); }},
        {"send code, malformed e-mail", "POST", "passport/comm/sendEmailVerify", "email=new%40", Auth::none, 422,
         Shape::validation, [](const json& b, auto&) { EXPECT_TRUE(b["errors"].contains("email")); }},
        {"register", "POST", "passport/auth/register", "email=new%40tovra.test&password=new-password",
         Auth::none, 200, Shape::data,
         [](const json& d, auto&) {
             // A new account's admin column is null in both panels.
             expectTypes(d, {{"token", "string"}, {"auth_data", "string"}, {"is_admin", "null"}}, "register");
         }},
        {"register, taken e-mail", "POST", "passport/auth/register", signIn, Auth::none, xb ? 400 : 500,
         Shape::business, [](const json& m, auto&) { EXPECT_EQ(m, "邮箱已在系统中存在"); }},
        {"register, short password", "POST", "passport/auth/register", "email=x%40tovra.test&password=1234567",
         Auth::none, 422, Shape::validation,
         [](const json& b, auto&) { EXPECT_TRUE(b["errors"].contains("password")); }},
        {"reset, no code", "POST", "passport/auth/forget", signIn, Auth::none, 422, Shape::validation,
         [](const json& b, auto&) { EXPECT_EQ(b["errors"], json({{"email_code", {"邮箱验证码不能为空"}}})); }},
        {"reset, wrong code", "POST", "passport/auth/forget", signIn + "&email_code=000000", Auth::none,
         xb ? 400 : 500, Shape::business, [](const json& m, auto&) { EXPECT_EQ(m, "邮箱验证码有误"); }},

        {"user info", "GET", "user/info", {}, Auth::valid, 200, Shape::data,
         [xb, fork](const json& d, auto&) {
             // The columns that XBoard sends as booleans are 0 or 1 elsewhere. Appending "|null"
             // to it gives for example "bool|null" for a switch that was never set.
             const std::string flag = xb ? "bool" : "int";
             // The list names sixteen keys, and the size check below allows exactly sixteen, or
             // seventeen with the fork's column. Together they also catch a field that does not
             // belong here.
             expectTypes(d, {{"email", "string"}, {"transfer_enable", "int"}, {"last_login_at", "int|null"},
                             {"created_at", "int"}, {"banned", flag}, {"remind_expire", flag + "|null"},
                             {"remind_traffic", flag + "|null"}, {"expired_at", "int|null"}, {"balance", "int"},
                             {"commission_balance", "int"}, {"plan_id", "int|null"}, {"discount", "int|null"},
                             {"commission_rate", xb ? "float|null" : "int|null"}, {"telegram_id", "int|null"},
                             {"uuid", "string"}, {"avatar_url", "string"}},
                         "info");
             // The fork adds its auto-renewal column.
             EXPECT_EQ(d.size(), fork ? 17u : 16u);
             if (fork) expectTypes(d, {{"auto_renewal", "int"}}, "info");
             // The parsed object keeps the order of the reply, so begin() is the key that the
             // panel wrote first.
             EXPECT_EQ(d.begin().key(), "email");
         }},
        {"user info, no credential", "GET", "user/info", {}, Auth::none, 403, Shape::business,
         [](const json& m, auto&) { EXPECT_EQ(m, kSignedIn); }},
        {"user info, unknown credential", "GET", "user/info", {}, Auth::bad, 403, Shape::business,
         [](const json& m, auto&) { EXPECT_EQ(m, kSignedIn); }},
        // V2Board wants the raw token, XBoard the "Bearer" form: the other one is refused.
        {"user info, the other header form", "GET", "user/info", {}, Auth::otherForm, 403, Shape::business,
         [](const json& m, auto&) { EXPECT_EQ(m, kSignedIn); }},
        // V2Board also reads "auth_data"; XBoard never does on user paths.
        {"user info, auth_data", "GET", "user/info", {}, Auth::param, xb ? 403 : 200,
         xb ? Shape::business : Shape::data, [](const json&, auto&) {}},
        {"subscription", "GET", "user/getSubscribe", {}, Auth::valid, 200, Shape::data,
         [xb](const json& d, PanelSimulator& sim) {
             // The part common to all flavours. What differs, namely the address, the limits and
             // the form of the plan, is checked in the branches below.
             expectTypes(d, {{"plan_id", "int|null"}, {"token", "string"}, {"expired_at", "int|null"}, {"u", "int"},
                             {"d", "int"}, {"transfer_enable", "int"}, {"email", "string"}, {"uuid", "string"},
                             {"plan", "object"}, {"subscribe_url", "string"}, {"reset_day", "int|null"}},
                         "subscribe");
             const QString url = QString::fromStdString(d["subscribe_url"].get<std::string>());
             const QString token = sim.demoUser().subscribeToken;
             const json& plan = d["plan"];
             if (xb) {
                 // These three limits exist on XBoard alone; next_reset_at stands for them in the
                 // other branch, where it must be missing.
                 expectTypes(d, {{"device_limit", "int|null"}, {"speed_limit", "int|null"}, {"next_reset_at", "int|null"}},
                             "subscribe");
                 // The token is part of the path here, where the other flavours pass it as a query
                 // parameter. That is why a suffix meant for a query breaks this address in a row
                 // further down.
                 EXPECT_EQ(url, sim.baseUrl() + QStringLiteral("/s/") + token);
                 // The stored plan: yuan under the new period names, booleans, "sell" as 0/1.
                 expectTypes(plan, {{"show", "bool"}, {"renew", "bool"}, {"sell", "int"}, {"prices", "object"},
                                    {"tags", "array|null"}},
                             "plan");
                 // The whole object is compared, so a period that is not sold may not appear, not
                 // even as null. Amounts are in yuan: 19.9 here is the 1990 of the other branch.
                 EXPECT_EQ(plan["prices"], json_text::parse(R"({"monthly":19.9,"quarterly":54,"half_yearly":100,"yearly":199,"reset_traffic":5})"));
                 EXPECT_FALSE(plan.contains("month_price"));
             } else {
                 EXPECT_FALSE(d.contains("next_reset_at"));
                 EXPECT_EQ(url, sim.baseUrl() + QStringLiteral("/api/v1/client/subscribe?token=") + token);
                 expectTypes(plan, {{"show", "int"}, {"renew", "int"}, {"month_price", "int"}, {"two_year_price", "null"}},
                             "plan");
                 // Fen as an integer, under the old period name. A period without a price is null
                 // here instead of missing.
                 EXPECT_EQ(plan["month_price"], 1990);
                 EXPECT_FALSE(plan.contains("prices"));
             }
         }},
        {"subscription, no credential", "GET", "user/getSubscribe", {}, Auth::none, 403, Shape::business,
         [](const json& m, auto&) { EXPECT_EQ(m, kSignedIn); }},
        {"subscription, unknown credential", "GET", "user/getSubscribe", {}, Auth::bad, 403, Shape::business,
         [](const json& m, auto&) { EXPECT_EQ(m, kSignedIn); }},
        {"node list", "GET", "user/server/fetch", {}, Auth::valid, 200, Shape::rawData,
         [xb](const json& list, auto&) {
             ASSERT_TRUE(list.is_array());
             // Without this an empty list would pass the loop below without a single check.
             ASSERT_FALSE(list.empty());
             for (const json& e : list) {
                 if (xb) {
                     // The same nine keys for every type: no address, port or settings.
                     EXPECT_EQ(e.size(), 9u) << json_text::dump(e);
                     expectTypes(e, {{"id", "int"}, {"type", "string"}, {"version", "null"}, {"name", "string"},
                                     {"rate", "float"}, {"tags", "array|null"}, {"is_online", "int"},
                                     {"cache_key", "string"}, {"last_check_at", "int|null"}},
                                 "node");
                     EXPECT_FALSE(e.contains("host"));
                 } else {
                     // The rate is text here and a float on XBoard, and the address and port are
                     // part of the entry, which XBoard keeps out of this list.
                     expectTypes(e, {{"id", "int"}, {"group_id", "array"}, {"name", "string"}, {"host", "string"},
                                     {"port", "int"}, {"server_port", "int"}, {"rate", "string"}, {"show", "int"},
                                     {"created_at", "int"}, {"type", "string"}, {"is_online", "int"},
                                     {"cache_key", "string"}},
                                 "node");
                 }
             }
             // Collected in the order of the reply, so the comparison covers number, order and
             // kinds of the nodes at once. XBoard has three more: anytls, tuic and a second vless.
             std::vector<std::string> types;
             for (const json& e : list) types.push_back(e["type"].get<std::string>());
             const std::vector<std::string> expected =
                 xb ? std::vector<std::string>{"vmess", "vless", "trojan", "shadowsocks", "hysteria", "anytls", "tuic",
                                               "vless"}
                    : std::vector<std::string>{"vmess", "vless", "trojan", "shadowsocks", "hysteria"};
             EXPECT_EQ(types, expected);
             if (!xb) {
                 // Position 4 is the hysteria node in the expected order above; its key has to be
                 // text and not null.
                 EXPECT_TRUE(list[4]["server_key"].is_string());
             }
         }},
        {"node list, unknown credential", "GET", "user/server/fetch", {}, Auth::bad, 403, Shape::business,
         [](const json& m, auto&) { EXPECT_EQ(m, kSignedIn); }},
        {"node list, no credential", "GET", "user/server/fetch", {}, Auth::none, 403, Shape::business,
         [](const json& m, auto&) { EXPECT_EQ(m, kSignedIn); }},
        {"update check", "GET", "client/app/getVersion?token=$TOKEN", {}, Auth::none, 200, Shape::data,
         [](const json& d, auto&) {
             // The credential of this path is the subscription token in the query. The next row
             // sends a valid Authorization header without it and is still refused.
             expectTypes(d, {{"windows_version", "string|null"}, {"windows_download_url", "string|null"},
                             {"macos_version", "string|null"}, {"android_version", "string|null"}},
                         "version");
         }},
        {"update check, no token", "GET", "client/app/getVersion", {}, Auth::valid, 403, Shape::business,
         [](const json& m, auto&) { EXPECT_EQ(m, "token is null"); }},
        {"update check, unknown token", "GET", "client/app/getVersion?token=abc", {}, Auth::none, 403,
         Shape::business, [](const json& m, auto&) { EXPECT_EQ(m, "token is error"); }},
        {"subscription download", "GET", "client/subscribe?token=$TOKEN&flag=", {}, Auth::none, 200, Shape::text,
         [](const json& body, auto&) { EXPECT_FALSE(body.get<std::string>().empty()); }},
        {"subscription download, unknown token", "GET", "client/subscribe?token=abc", {}, Auth::none, 403,
         Shape::business, [](const json& m, auto&) { EXPECT_EQ(m, "token is error"); }},
        {"subscription download, no token", "GET", "client/subscribe?flag=general", {}, Auth::valid, 403,
         Shape::business, [](const json& m, auto&) { EXPECT_EQ(m, "token is null"); }},
        {"subscription download, own address", "GET", "/s/$TOKEN", {}, Auth::none, xb ? 200 : 404,
         xb ? Shape::text : Shape::plain, [](const json&, auto&) {}},
        // The build's suffix "&flag=" glued to this address without a "?" becomes part of the token.
        {"subscription download, own address with a suffix", "GET", "/s/$TOKEN&flag=", {}, Auth::none,
         xb ? 403 : 404, xb ? Shape::business : Shape::plain,
         [xb](const json& m, auto&) { EXPECT_EQ(m, xb ? "token is error" : ""); }},

        // Tickets: one open at a time; the rows run in order on one panel.
        {"tickets, none yet", "GET", "user/ticket/fetch", {}, Auth::valid, 200, Shape::data,
         [](const json& d, auto&) { EXPECT_EQ(d, json::array()); }},
        {"new ticket", "POST", "user/ticket/save", "subject=Node+down&level=0&message=HK+02+drops", Auth::valid, 200,
         Shape::data, [](const json& d, auto&) { EXPECT_EQ(d, true); }},
        {"new ticket while one is open", "POST", "user/ticket/save", "subject=Again&level=0&message=x", Auth::valid,
         xb ? 400 : 500, Shape::business,
         [xb](const json& m, auto&) { EXPECT_EQ(m, xb ? "存在未关闭的工单" : "存在其它工单尚未处理"); }},
        {"new ticket, nothing given", "POST", "user/ticket/save", "subject=+&level=&message=", Auth::valid, 422,
         Shape::validation,
         [xb](const json& b, auto&) {
             // All three fields are blank, so the first is named and two are counted. The input is
             // judged before the open ticket: with valid fields the row above was refused for that
             // reason instead.
             EXPECT_EQ(b["message"], xb ? "工单主题不能为空 (and 2 more errors)" : "The given data was invalid.");
             EXPECT_EQ(b["errors"], json({{"subject", {"工单主题不能为空"}}, {"level", {"工单等级不能为空"}},
                                          {"message", {"消息不能为空"}}}));
         }},
        {"new ticket, unknown level", "POST", "user/ticket/save", "subject=a&level=5&message=b", Auth::valid, 422,
         Shape::validation,
         [](const json& b, auto&) { EXPECT_EQ(b["errors"], json({{"level", {"工单等级参数有误"}}})); }},
        {"ticket list", "GET", "user/ticket/fetch", {}, Auth::valid, 200, Shape::data,
         [xb](const json& d, auto&) {
             ASSERT_TRUE(d.is_array());
             // Still one: the attempts refused above must not have stored a ticket.
             ASSERT_EQ(d.size(), 1u);
             const json& t = d[0];
             expectTypes(t, {{"id", "int"}, {"subject", "string"}, {"level", "int"}, {"status", "int"},
                             {"reply_status", "int"}, {"created_at", "int"}, {"updated_at", "int"}, {"user_id", "int"}},
                         "ticket");
             EXPECT_EQ(t["subject"], "Node down");
             EXPECT_EQ(t["status"], 0);
             if (xb) {
                 // The eight keys typed above plus "message", which in the list is null because
                 // the messages come with the single ticket. The other flavours leave the key out,
                 // hence eight.
                 EXPECT_EQ(t.size(), 9u);
                 EXPECT_TRUE(t["message"].is_null());
                 // The second key tells the two column orders apart; the types alone would not.
                 EXPECT_EQ(std::next(t.begin()).key(), "level");
             } else {
                 EXPECT_EQ(t.size(), 8u);
                 EXPECT_EQ(std::next(t.begin()).key(), "user_id");
             }
         }},
        {"ticket with its messages", "GET", "user/ticket/fetch?id=1", {}, Auth::valid, 200, Shape::data,
         [xb](const json& d, auto&) {
             // value() with a default turns a missing key into null, so the assertion fails
             // cleanly. Indexing a const object by a key it lacks would be undefined.
             ASSERT_TRUE(d.value("message", json()).is_array());
             ASSERT_EQ(d["message"].size(), 1u);
             const json& m = d["message"][0];
             expectTypes(m, {{"id", "int"}, {"ticket_id", "int"}, {"message", "string"}, {"created_at", "int"},
                             {"updated_at", "int"}, {"is_me", "bool"}},
                         "message");
             EXPECT_EQ(m["is_me"], true);
             EXPECT_EQ(m["message"], "HK 02 drops");
             // Six keys are typed above; the flavours other than XBoard also reveal the writer's
             // user_id.
             EXPECT_EQ(m.size(), xb ? 6u : 7u);
             EXPECT_EQ(m.contains("user_id"), !xb);
         }},
        // XBoard calls into the missing record before its own check.
        {"unknown ticket", "GET", "user/ticket/fetch?id=99", {}, Auth::valid, 500, xb ? Shape::plain : Shape::business,
         [xb](const json& m, auto&) { EXPECT_EQ(m, xb ? "遇到了些问题，我们正在进行处理" : "工单不存在"); }},
        // V2Board always waits for staff; XBoard only with its setting on.
        {"reply before staff answered", "POST", "user/ticket/reply", "id=1&message=still+down", Auth::valid,
         xb ? 200 : 500, xb ? Shape::data : Shape::business,
         [xb](const json& v, auto&) { EXPECT_EQ(v, xb ? json(true) : json("请等待技术支持回复")); }},
        {"reply without an id", "POST", "user/ticket/reply", "message=x", Auth::valid, xb ? 400 : 500, Shape::business,
         [](const json& m, auto&) { EXPECT_EQ(m, "参数错误"); }},
        {"reply to an unknown ticket", "POST", "user/ticket/reply", "id=99&message=x", Auth::valid, xb ? 400 : 500,
         Shape::business, [](const json& m, auto&) { EXPECT_EQ(m, "工单不存在"); }},
        {"close without an id", "POST", "user/ticket/close", "x=1", Auth::valid, xb ? 422 : 500, Shape::business,
         [](const json& m, auto&) { EXPECT_EQ(m, "参数错误"); }},
        {"close", "POST", "user/ticket/close", "id=1", Auth::valid, 200, Shape::data,
         [](const json& d, auto&) { EXPECT_EQ(d, true); }},
        {"reply to a closed ticket", "POST", "user/ticket/reply", "id=1&message=x", Auth::valid, xb ? 400 : 500,
         Shape::business, [](const json& m, auto&) { EXPECT_EQ(m, "工单已关闭，无法回复"); }},
        {"tickets, no credential", "GET", "user/ticket/fetch", {}, Auth::none, 403, Shape::business,
         [](const json& m, auto&) { EXPECT_EQ(m, kSignedIn); }},
        {"notices", "GET", "user/notice/fetch", {}, Auth::valid, 200, Shape::page,
         [xb](const json& d, auto&) {
             // The hidden draft is left out; V2Board newest first, XBoard by its sort column.
             ASSERT_TRUE(d.is_array());
             ASSERT_EQ(d.size(), 2u) << json_text::dump(d);
             // Both flavours arrive at the same order here by different rules, so these two lines
             // cannot tell the rules apart. The paging test further down uses rows on which they
             // disagree.
             EXPECT_EQ(d[0]["id"], 2);
             EXPECT_EQ(d[1]["id"], 1);
             for (const json& n : d) {
                 expectTypes(n, {{"id", "int"}, {"title", "string"}, {"content", "string"}, {"show", xb ? "bool" : "int"},
                                 {"img_url", "string|null"}, {"tags", "array|null"}, {"created_at", "int"},
                                 {"updated_at", "int"}},
                             "notice");
                 EXPECT_EQ(n.contains("sort"), xb);
                 // Compared with a value of the flavour's own type, because JSON true and 1 are
                 // not equal.
                 EXPECT_EQ(n["show"], xb ? json(true) : json(1));
             }
         }},
        {"notices, no credential", "GET", "user/notice/fetch", {}, Auth::none, 403, Shape::business,
         [](const json& m, auto&) { EXPECT_EQ(m, kSignedIn); }},
        {"traffic log", "GET", "user/stat/getTrafficLog", {}, Auth::valid, 200, Shape::data,
         [xb](const json& d, auto&) {
             ASSERT_TRUE(d.is_array());
             ASSERT_FALSE(d.empty());
             const QDate today = QDate::currentDate();
             // Midnight of the first day in local time, the zone QDateTime uses when none is
             // given.
             const qint64 monthStart = QDateTime(QDate(today.year(), today.month(), 1), QTime(0, 0)).toSecsSinceEpoch();
             // Starts at the largest value so that the first row passes. Each row then has to be
             // no later than the one before it, and equal times are allowed.
             qint64 previous = std::numeric_limits<qint64>::max();
             for (const json& r : d) {
                 expectTypes(r, {{"u", "int"}, {"d", "int"}, {"record_at", "int"}, {"server_rate", "string"},
                                 {"user_id", "int"}},
                             "traffic");
                 // The order of the first columns differs, as with the ticket list.
                 EXPECT_EQ(r.begin().key(), xb ? "d" : "u");
                 const qint64 at = r["record_at"].get<qint64>();
                 EXPECT_GE(at, monthStart) << "only this month's rows";
                 EXPECT_LE(at, previous) << "newest first";
                 previous = at;
                 // A decimal column: two places, as text.
                 EXPECT_TRUE(QString::fromStdString(r["server_rate"].get<std::string>())
                                 .contains(QRegularExpression(QStringLiteral("^\\d+\\.\\d\\d$"))));
             }
         }},
        {"reminders", "POST", "user/update", "remind_expire=0", Auth::valid, 200, Shape::data,
         [](const json& d, PanelSimulator& sim) {
             EXPECT_EQ(d, true);
             // Read from the simulator's state, because the reply is a bare true and would not
             // show whether the value was stored.
             EXPECT_EQ(sim.demoUser().remindExpire, false);
         }},
        {"reminders, bad value", "POST", "user/update", "remind_traffic=5", Auth::valid, 422, Shape::validation,
         [](const json& b, auto&) { EXPECT_EQ(b["errors"], json({{"remind_traffic", {"validation.in"}}})); }},
        // Only the fork knows the column; the others take the call and ignore the field.
        {"auto renewal", "POST", "user/update", "auto_renewal=1", Auth::valid, 200, Shape::data,
         [fork](const json& d, PanelSimulator& sim) {
             EXPECT_EQ(d, true);
             // True for the fork and false elsewhere, although all of them answer true: the call
             // alone does not tell a client whether the setting exists. The next row shows the
             // same for a bad value, which only the fork refuses.
             EXPECT_EQ(sim.demoUser().autoRenewal, fork);
         }},
        {"auto renewal, bad value", "POST", "user/update", "auto_renewal=2", Auth::valid, fork ? 422 : 200,
         fork ? Shape::validation : Shape::data, [](const json&, auto&) {}},
        {"invite codes and stat", "GET", "user/invite/fetch", {}, Auth::valid, 200, Shape::data,
         [xb](const json& d, auto&) {
             ASSERT_TRUE(d.value("codes", json()).is_array());
             ASSERT_EQ(d["codes"].size(), 1u);
             const json& c = d["codes"][0];
             if (xb) {
                 // XBoard leaves the id out of the codes; the other branch requires it.
                 EXPECT_FALSE(c.contains("id"));
                 expectTypes(c, {{"user_id", "int"}, {"code", "string"}, {"pv", "int"}, {"status", "bool"},
                                 {"created_at", "int"}, {"updated_at", "int"}}, "code");
             } else {
                 expectTypes(c, {{"id", "int"}, {"user_id", "int"}, {"code", "string"}, {"status", "int"}, {"pv", "int"},
                                 {"created_at", "int"}, {"updated_at", "int"}}, "code");
             }
             ASSERT_TRUE(d.value("stat", json()).is_array());
             // The figures are told apart by position alone, so the count matters as much as the
             // types.
             ASSERT_EQ(d["stat"].size(), 5u);
             for (const json& v : d["stat"]) EXPECT_TRUE(v.is_number_integer()) << json_text::dump(d["stat"]);
             // The commission balance in fen, which the transfer rows below rely on: 4561 is
             // refused as one too many, and 560 leaves 4000. Changing the seeded amount means
             // changing those rows too.
             EXPECT_EQ(d["stat"][4], 4560);
         }},
        {"new invite code", "GET", "user/invite/save", {}, Auth::valid, 200, Shape::data,
         [](const json& d, PanelSimulator& sim) {
             EXPECT_EQ(d, true);
             // A GET that changes state: the seeded code and the new one make two. The simulator
             // keeps the rows and the plain codes apart, and both have to grow.
             EXPECT_EQ(sim.state().inviteCodeRows.size(), 2u);
             EXPECT_EQ(sim.state().inviteCodes.size(), 2);
         }},
        {"new invite code by POST", "POST", "user/invite/save", "a=b", Auth::valid, 405, Shape::plain,
         [](const json&, auto&) {}},
        {"commission records", "GET", "user/invite/details?current=1&page_size=50", {}, Auth::valid, 200, Shape::page,
         [xb](const json& d, auto&) {
             ASSERT_TRUE(d.is_array());
             ASSERT_EQ(d.size(), 2u);
             std::vector<std::string> keys;
             // The keys are gathered by iteration to compare their order; the two families swap
             // "trade_no" and "order_amount".
             for (auto it = d[0].begin(); it != d[0].end(); ++it) keys.push_back(it.key());
             const std::vector<std::string> order = xb ? std::vector<std::string>{"id", "order_amount", "trade_no", "get_amount", "created_at"}
                                                       : std::vector<std::string>{"id", "trade_no", "order_amount", "get_amount", "created_at"};
             EXPECT_EQ(keys, order);
             EXPECT_GT(d[0]["created_at"].get<qint64>(), d[1]["created_at"].get<qint64>()) << "newest first";
         }},
        {"commission settings", "GET", "user/comm/config", {}, Auth::valid, 200, Shape::data,
         [](const json& d, auto&) {
             expectTypes(d, {{"is_telegram", "int"}, {"withdraw_methods", "array"}, {"withdraw_close", "int"},
                             {"currency", "string"}, {"currency_symbol", "string"}, {"commission_distribution_enable", "int"}},
                         "comm");
             // These are the names that the withdrawal rows are judged by: "Bank" is not among
             // them and is refused as unknown, while "USDT" gets as far as the minimum amount.
             EXPECT_EQ(d["withdraw_methods"], json({"支付宝", "USDT", "Paypal"}));
         }},
        {"transfer, nothing given", "POST", "user/transfer", "a=b", Auth::valid, 422, Shape::validation,
         [](const json& b, auto&) { EXPECT_EQ(b["errors"], json({{"transfer_amount", {"划转金额不能为空"}}})); }},
        {"transfer, not a whole number", "POST", "user/transfer", "transfer_amount=10.5", Auth::valid, 422, Shape::validation,
         [](const json& b, auto&) { EXPECT_EQ(b["errors"], json({{"transfer_amount", {"划转金额参数有误"}}})); }},
        {"transfer, more than the commission", "POST", "user/transfer", "transfer_amount=4561", Auth::valid,
         xb ? 400 : 500, Shape::business, [](const json& m, auto&) { EXPECT_EQ(m, "推广佣金余额不足"); }},
        {"transfer", "POST", "user/transfer", "transfer_amount=560", Auth::valid, 200, Shape::data,
         [](const json& d, PanelSimulator& sim) {
             EXPECT_EQ(d, true);
             // Checked in the user record: 4560 - 560. The two refused transfers before it must
             // have taken nothing.
             EXPECT_EQ(sim.demoUser().commissionBalance, 4000);
         }},
        {"withdraw, nothing given", "POST", "user/ticket/withdraw", "a=b", Auth::valid, 422, Shape::validation,
         [](const json& b, auto&) {
             EXPECT_EQ(b["errors"], json({{"withdraw_method", {"提现方式不能为空"}}, {"withdraw_account", {"提现账号不能为空"}}}));
         }},
        {"withdraw, unknown method", "POST", "user/ticket/withdraw", "withdraw_method=Bank&withdraw_account=x", Auth::valid,
         xb ? 422 : 500, Shape::business, [](const json& m, auto&) { EXPECT_EQ(m, "不支持的提现方式"); }},
        {"withdraw, below the minimum", "POST", "user/ticket/withdraw", "withdraw_method=USDT&withdraw_account=x",
         Auth::valid, xb ? 422 : 500, Shape::business,
         [](const json& m, auto&) { EXPECT_EQ(m, "当前系统要求的最少提现佣金为：¥100CNY"); }},
        {"gift card, the fork's path", "POST", "user/redeemgiftcard", "giftcard=NO-SUCH-CARD", Auth::valid,
         fork ? 500 : 404, fork ? Shape::business : Shape::plain,
         [fork](const json& m, auto&) {
             // Elsewhere the path does not exist, and the status and the framework's envelope,
             // checked by the loop, are all there is to compare.
             if (fork) {
                 EXPECT_EQ(m, "The gift card does not exist");
             }
         }},
        {"gift card, the fork's path, nothing given", "POST", "user/redeemgiftcard", "a=b", Auth::valid, fork ? 422 : 404,
         fork ? Shape::validation : Shape::plain,
         [fork](const json& b, auto&) {
             if (fork) {
                 EXPECT_EQ(b["errors"], json({{"giftcard", {"Giftcard cannot be empty"}}}));
             }
         }},
        {"gift card, XBoard's path, short code", "POST", "user/gift-card/redeem", "code=SHORT", Auth::valid,
         xb ? 422 : 404, xb ? Shape::validation : Shape::plain,
         [xb](const json& b, auto&) {
             // "SHORT" has five characters and fails the length rule, so the code is never looked
             // up. The next row uses one that is long enough and exists.
             if (xb) {
                 EXPECT_EQ(b["errors"], json({{"code", {"兑换码长度不能少于8位"}}}));
             }
         }},
        {"gift card, XBoard's path", "POST", "user/gift-card/redeem", "code=GIFTPLAN0001", Auth::valid, xb ? 200 : 404,
         xb ? Shape::data : Shape::plain,
         [xb](const json& d, PanelSimulator& sim) {
             if (!xb) return;
             expectTypes(d, {{"message", "string"}, {"rewards", "object"}, {"invite_rewards", "null"}, {"template_name", "string"}},
                         "gift");
             // This card gives plan 1 for 30 days. The state is checked as well, since the reply
             // only describes the reward.
             EXPECT_EQ(d["rewards"], json({{"plan_id", 1}, {"plan_validity_days", 30}}));
             EXPECT_EQ(sim.demoUser().planId, 1);
         }},
        {"quick login", "POST", "passport/auth/getQuickLoginUrl", {}, Auth::valid, 200, Shape::data,
         [](const json& d, PanelSimulator& sim) {
             const QString url = QString::fromStdString(d.get<std::string>());
             // The value between the two parts is new for each call, so only the start and the end
             // of the address can be compared.
             EXPECT_TRUE(url.startsWith(sim.baseUrl() + QStringLiteral("/#/login?verify="))) << url.toStdString();
             EXPECT_TRUE(url.endsWith(QStringLiteral("&redirect=dashboard"))) << url.toStdString();
         }},
        // XBoard strips "Bearer " itself, so its raw token works; V2Board cannot decode the other form.
        {"quick login, the other header form", "POST", "passport/auth/getQuickLoginUrl", {}, Auth::otherForm,
         xb ? 200 : 403, xb ? Shape::data : Shape::business, [](const json&, auto&) {}},
        {"quick login, no credential", "POST", "passport/auth/getQuickLoginUrl", {}, Auth::none, xb ? 401 : 403,
         xb ? Shape::plain : Shape::business,
         [xb](const json& m, auto&) { EXPECT_EQ(m, xb ? json::array({401001, "授权失败，请先登录"}) : kSignedIn); }},
        {"quick login, unknown credential", "POST", "passport/auth/getQuickLoginUrl", {}, Auth::bad,
         xb ? 401 : 403, xb ? Shape::plain : Shape::business,
         [xb](const json& m, auto&) { EXPECT_EQ(m, xb ? json::array({401200, "账号信息已过期，请重新登录"}) : kSignedIn); }},
        {"quick login behind the user guard", "POST", "user/getQuickLoginUrl", {}, Auth::valid, 200, Shape::data,
         [](const json& d, auto&) { EXPECT_TRUE(d.is_string()); }},
        {"password change, nothing given", "POST", "user/changePassword", "a=b", Auth::valid, 422,
         Shape::validation,
         [](const json& b, auto&) {
             // Both missing fields are reported in one reply, so the old password is not tested
             // before the new one is validated.
             EXPECT_EQ(b["errors"], json({{"old_password", {"旧密码不能为空"}}, {"new_password", {"新密码不能为空"}}}));
         }},
        {"password change, short", "POST", "user/changePassword", "old_password=demo123456&new_password=short",
         Auth::valid, 422, Shape::validation,
         [](const json& b, auto&) { EXPECT_EQ(b["errors"], json({{"new_password", {"密码必须大于 8 个字符"}}})); }},
        {"password change, wrong current", "POST", "user/changePassword",
         "old_password=wrong-pass&new_password=new-password", Auth::valid, xb ? 400 : 500, Shape::business,
         [](const json& m, auto&) { EXPECT_EQ(m, "旧密码有误"); }},
        // Last: it changes the password. XBoard and the fork end the sessions of the sign-ins
        // above; the caller's own credential keeps working.
        {"password change", "POST", "user/changePassword", "old_password=demo123456&new_password=new-password1",
         Auth::valid, 200, Shape::data,
         [xb, fork](const json& d, PanelSimulator& sim) {
             EXPECT_EQ(d, true);
             EXPECT_EQ(sim.demoUser().password, QStringLiteral("new-password1"));
             // The sign-in row near the top left a session, which makes this meaningful: plain
             // V2Board must still have it, the other two must have dropped it. authToken is
             // separate from that list and stays, and the last row proves that it still works.
             EXPECT_EQ(sim.demoUser().sessions.isEmpty(), xb || fork);
             EXPECT_FALSE(sim.demoUser().authToken.isEmpty());
         }},
        {"after the password change", "GET", "user/info", {}, Auth::valid, 200, Shape::data, [](const json&, auto&) {}},
    };
    // The rows run strictly in the order written, and the trace puts the row's name on each
    // failure inside it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply r = run(c);
        // Ends the test at the first unexpected status, since the rows after it count on what this
        // request should have done.
        ASSERT_EQ(r.status, c.status) << r.raw.toStdString();
        // A subscription download is not JSON, so an unparsed body is right there; payload()
        // expects exactly that for Shape::text. For the other shapes a body that does not parse
        // would make value() throw.
        if (c.shape != Shape::text) {
            ASSERT_FALSE(r.body.is_discarded()) << r.raw.toStdString();
            EXPECT_TRUE(r.headers.value("content-type").startsWith("application/json"));
        }
        // For text payload() wraps the raw bytes in a JSON string, so one signature fits all
        // checks. Each row needs a check, an empty lambda at least, because calling an empty
        // std::function throws.
        c.check(payload(r, c.shape, xb), m_sim);
    }
}

// The panels write JSON with PHP's defaults: "/" escaped, non-ASCII as \uXXXX.
TEST_P(PanelShapes, JsonIsWrittenAsPhpWritesIt) {
    // The node list suits this because its names are not ASCII and its settings hold paths. The
    // status and the check in this Case are not used, as run() only sends the request.
    const Reply r = run({"", "GET", "user/server/fetch", {}, Auth::valid, 200, Shape::rawData, {}});
    EXPECT_TRUE(r.raw.contains(R"(\u65e5\u672c 01)")) << r.raw.left(300).toStdString();
    EXPECT_FALSE(r.raw.contains("日本"));
    // A quote directly followed by "/" is a string that begins with a bare slash, such as a path.
    // An unescaped slash in the middle of a string would not be found this way.
    EXPECT_FALSE(r.raw.contains("\"/")) << "an unescaped slash";
    // The escapes are a matter of writing only: parsed, the name is the original again.
    EXPECT_EQ(r.body["data"][0]["name"], "日本 01");
}

// Two separate limits on one simulator. Sign-in locks after five wrong passwords in all flavours,
// with different statuses; the reset code is limited after three wrong ones on XBoard alone.
TEST_P(PanelShapes, TooManyWrongPasswordsAreRateLimited) {
    const QByteArray wrong = "email=demo%40tovra.test&password=wrong-pass";
    // All five get the ordinary refusal; the limit shows from the sixth request on.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(call(m_sim.baseUrl() + "/api/v1/passport/auth/login", "POST", wrong).status, xboard() ? 400 : 500);
    // Now even the right password is refused, with the rate-limit status where the panel has one.
    const Reply r =
        call(m_sim.baseUrl() + "/api/v1/passport/auth/login", "POST", "email=demo%40tovra.test&password=demo123456");
    // The panels without a status for this answer 500 like their other refusals, so there only the
    // message tells a lock from a wrong password.
    EXPECT_EQ(r.status, xboard() ? 429 : 500);
    EXPECT_EQ(payload(r, Shape::business, xboard()), "密码错误次数过多，请 60 分钟后再试");
    // English when the request asks for it.
    const Reply en =
        call(m_sim.baseUrl() + "/api/v1/passport/auth/login", "POST", wrong, {{"Content-Language", "en-US"}});
    // The password sent is wrong again, yet the answer is the limit's: the lock is tested before
    // the password, and the language is chosen per request.
    EXPECT_EQ(payload(en, Shape::business, xboard()),
              "There are too many password errors, please try again after 60 minutes.");

    // Wrong reset codes: only XBoard limits them.
    m_sim.state().emailCodes.insert(QStringLiteral("demo@tovra.test"), QStringLiteral("123456"));
    // Ends with "email_code=" so that each request below only appends its code.
    const QByteArray reset = "email=demo%40tovra.test&password=new-password&email_code=";
    // Three wrong codes, whose replies are not examined; what counts is their effect on the next
    // request.
    for (int i = 0; i < 3; ++i) call(m_sim.baseUrl() + "/api/v1/passport/auth/forget", "POST", reset + "000000");
    const Reply limited = call(m_sim.baseUrl() + "/api/v1/passport/auth/forget", "POST", reset + "123456");
    // The right code comes too late on XBoard. It still works elsewhere, which also shows that
    // wrong tries do not use up the stored code.
    EXPECT_EQ(limited.status, xboard() ? 429 : 200);
}

// Registration, e-mail codes and reset follow the admin's switches, checked in the panels'
// order; each case starts from the seeded panel on a clock of its own.
TEST_P(PanelShapes, PassportFollowsTheSwitches) {
    // Each row prepares the panel, sends one POST and compares the status and message, then
    // optionally the state. Unlike the big table, the rows are independent because the loop
    // reseeds before each.
    const bool xb = xboard();
    using Setup = std::function<void(PanelSimulator&)>;
    // Returns a function that sets one key of the public settings later. The key is held as a
    // pointer, so it has to be a string literal or something that lives as long.
    const auto guest = [](const char* key, json value) -> Setup {
        return [key, value](PanelSimulator& sim) { sim.state().guestConfig[key] = value; };
    };
    const auto both = [](Setup a, Setup b) -> Setup {
        // Both steps are copied into the new function and run in the order given, so on the same
        // key the second would win.
        return [a, b](PanelSimulator& sim) {
            a(sim);
            b(sim);
        };
    };
    const auto code = [](const char* email, const char* value, qint64 age) -> Setup {
        return [=](PanelSimulator& sim) {
            sim.state().emailCodes.insert(QString::fromLatin1(email), QString::fromLatin1(value));
            // The age is counted back from the simulator's clock, not the real one, so the clock
            // has to be fixed before a setup runs. Ages then sit exactly on a limit: a code of 299
            // s is accepted and one of 300 s is not; a new one is refused after 59 s and sent
            // after 60 s.
            sim.state().emailCodeSentAt.insert(QString::fromLatin1(email), sim.state().now() - age);
        };
    };
    // Two strings in braces make a JSON array, not a key with its value, since an object would
    // need a list of pairs.
    const Setup whitelist = guest("email_whitelist_suffix", json{"tovra.test", "mail.tovra.test"});
    // XBoard takes a switch and the kind of captcha, the others a single switch. The row that
    // answers the captcha names the matching field for each.
    const Setup captcha =
        xb ? both(guest("is_captcha", 1), guest("captcha_type", "turnstile")) : guest("is_recaptcha", 1);
    const QByteArray newUser = "email=new%40tovra.test&password=new-password";
    // Used with the whitelist alone and with whitelist and captcha together. In the second case
    // the captcha's message has to win, which fixes the order of the two checks.
    const QByteArray outside = "email=new%40elsewhere.test&password=new-password";
    // One scenario. An empty setup or check is allowed and skipped, and message decides how the
    // reply is read: as a refusal with this text or, when null, as a success.
    struct Row {
        const char* name;
        Setup setup;
        const char* path;
        QByteArray body;
        int status;
        const char* message;  // null: success
        std::function<void(PanelSimulator&)> check;
    } rows[] = {
        {"invite forced, none given",
         guest("is_invite_force", 1),
         "passport/auth/register",
         newUser,
         xb ? 422 : 500,
         "必须使用邀请码才可以注册",
         {}},
        {"invite forced, unknown code",
         guest("is_invite_force", 1),
         "passport/auth/register",
         newUser + "&invite_code=nope",
         xb ? 400 : 500,
         "邀请码无效",
         {}},
        {"invite optional, unknown code ignored",
         {},
         "passport/auth/register",
         newUser + "&invite_code=nope",
         200,
         nullptr,
         [](PanelSimulator& sim) { EXPECT_FALSE(sim.state().users.back().inviteUserId); }},
        {"invite code of the demo user", guest("is_invite_force", 1), "passport/auth/register",
         newUser + "&invite_code=tovra8ab", 200, nullptr,
         [](PanelSimulator& sim) { EXPECT_EQ(sim.state().users.back().inviteUserId, std::optional<int>(1)); }},
        {"e-mail code required",
         guest("is_email_verify", 1),
         "passport/auth/register",
         newUser,
         xb ? 422 : 500,
         "邮箱验证码不能为空",
         {}},
        {"e-mail code wrong",
         both(guest("is_email_verify", 1), code("new@tovra.test", "123456", 10)),
         "passport/auth/register",
         newUser + "&email_code=654321",
         xb ? 400 : 500,
         "邮箱验证码有误",
         {}},
        {"e-mail code past its 300 s",
         both(guest("is_email_verify", 1), code("new@tovra.test", "123456", 300)),
         "passport/auth/register",
         newUser + "&email_code=123456",
         xb ? 400 : 500,
         "邮箱验证码有误",
         {}},
        {"e-mail code right, then spent", both(guest("is_email_verify", 1), code("new@tovra.test", "123456", 299)),
         "passport/auth/register", newUser + "&email_code=123456", 200, nullptr,
         [](PanelSimulator& sim) { EXPECT_FALSE(sim.state().emailCodes.contains(QStringLiteral("new@tovra.test"))); }},
        {"outside the whitelist",
         whitelist,
         "passport/auth/register",
         outside,
         xb ? 400 : 500,
         "邮箱后缀不处于白名单中",
         {}},
        {"inside the whitelist",
         whitelist,
         "passport/auth/register",
         "email=new%40mail.tovra.test&password=new-password",
         200,
         nullptr,
         {}},
        {"captcha missing", captcha, "passport/auth/register", newUser, xb ? 400 : 500, "验证码有误", {}},
        {"captcha before the whitelist",
         both(captcha, whitelist),
         "passport/auth/register",
         outside,
         xb ? 400 : 500,
         "验证码有误",
         {}},
        {"captcha answered",
         captcha,
         "passport/auth/register",
         newUser + (xb ? "&turnstile_token=x" : "&recaptcha_data=x"),
         200,
         nullptr,
         {}},
        {"registration closed",
         [](PanelSimulator& sim) { sim.state().settings.stopRegister = true; },
         "passport/auth/register",
         newUser,
         xb ? 400 : 500,
         "本站已关闭注册",
         {}},
        {"Gmail alias",
         [](PanelSimulator& sim) { sim.state().settings.emailGmailLimit = true; },
         "passport/auth/register",
         "email=a.b%40gmail.com&password=new-password",
         xb ? 400 : 500,
         "不支持 Gmail 别名邮箱",
         {}},
        {"registrations per address",
         [](PanelSimulator& sim) {
             sim.state().settings.registerLimitCount = 1;
             // One registration from this address is already on record and the limit is one, so
             // the next is refused. The key is the loopback address because the test's own
             // requests come from there.
             sim.state().registrations.insert(QStringLiteral("127.0.0.1"), {1, sim.state().now()});
         },
         "passport/auth/register",
         newUser,
         xb ? 429 : 500,
         "注册频繁，请等待 60 分钟后再次尝试",
         {}},
        {"code asked again within 60 s",
         code("new@tovra.test", "123456", 59),
         "passport/comm/sendEmailVerify",
         "email=new%40tovra.test",
         xb ? 400 : 500,
         "验证码已发送，请过一会儿再请求",
         {}},
        {"code asked again after 60 s", code("new@tovra.test", "123456", 60), "passport/comm/sendEmailVerify",
         "email=NEW%40tovra.test", 200, nullptr,
         [](PanelSimulator& sim) {
             // The request spells the address "NEW@", but the new code is stored under the
             // lower-case form, replacing the old entry instead of adding one beside it.
             EXPECT_NE(sim.state().emailCodes.value(QStringLiteral("new@tovra.test")), QStringLiteral("123456"));
             // Exact equality works because the clock stands still.
             EXPECT_EQ(sim.state().emailCodeSentAt.value(QStringLiteral("new@tovra.test")), sim.state().now());
         }},
        {"code for a new address outside the whitelist",
         whitelist,
         "passport/comm/sendEmailVerify",
         "email=new%40elsewhere.test",
         xb ? 400 : 200,
         xb ? "邮箱后缀不在白名单中" : nullptr,
         {}},
        {"code for a known address outside the whitelist",
         whitelist,
         "passport/comm/sendEmailVerify",
         "email=demo%40tovra.test",
         200,
         nullptr,
         {}},
        {"code with the captcha missing",
         captcha,
         "passport/comm/sendEmailVerify",
         "email=new%40tovra.test",
         xb ? 400 : 500,
         "验证码有误",
         {}},
        {"reset with a code past its 300 s",
         code("demo@tovra.test", "123456", 300),
         "passport/auth/forget",
         "email=demo%40tovra.test&password=new-password&email_code=123456",
         xb ? 400 : 500,
         "邮箱验证码有误",
         {}},
        {"reset", code("demo@tovra.test", "123456", 10), "passport/auth/forget",
         "email=demo%40tovra.test&password=new-password&email_code=123456", 200, nullptr,
         [](PanelSimulator& sim) { EXPECT_EQ(sim.demoUser().password, QStringLiteral("new-password")); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Drops what the previous row switched on or stored. It comes before the clock and the
        // setup so that it cannot undo them.
        m_sim.reseed();
        // A constant clock keeps the ages in the rows exact however long the request takes. It has
        // to be set before the setup, which subtracts ages from now().
        m_sim.state().clock = [] { return qint64(1800000000); };
        if (row.setup) row.setup(m_sim);
        // Sent without a credential, as these paths are for people who are not signed in.
        // fullPath() puts the API prefix in front.
        const Reply r = call(m_sim.baseUrl() + m_sim.fullPath(QString::fromLatin1(row.path)), "POST", row.body);
        ASSERT_EQ(r.status, row.status) << r.raw.toStdString();
        if (row.message) {
            // payload() also checks the flavour's fail envelope, so the message is right only
            // inside the right wrapping.
            EXPECT_EQ(payload(r, Shape::business, xb), row.message);
        } else {
            // Registration returns an object with its tokens, while sending a code and resetting a
            // password return true; either counts as success.
            EXPECT_TRUE(payload(r, Shape::data, xb).is_object() || payload(r, Shape::data, xb) == true)
                << r.raw.toStdString();
        }
        if (row.check) row.check(m_sim);
    }
}

// Sign-ins issue a session each; every one of them, and the seeded one, keeps working.
TEST_P(PanelShapes, EachSignInIssuesItsOwnSession) {
    // Holds the auth_data values exactly as returned, because they are sent back unchanged below.
    QStringList issued;
    for (int i = 0; i < 2; ++i) {
        const Reply r = call(m_sim.baseUrl() + "/api/v1/passport/auth/login", "POST",
                             "email=demo%40tovra.test&password=demo123456");
        // The defaults turn a reply without these fields into an empty string, so a failed sign-in
        // shows up in the assertions below instead of as an exception.
        issued << QString::fromStdString(r.body.value("data", json::object()).value("auth_data", ""));
    }
    // The two sign-ins follow each other at once, so a credential built from user and time alone
    // could come out the same.
    EXPECT_NE(issued[0], issued[1]);
    for (const QString& auth : issued) {
        // The value goes into the header as it is, since XBoard's already starts with "Bearer ".
        // The first credential has to work although a second sign-in came after it.
        EXPECT_EQ(call(m_sim.baseUrl() + "/api/v1/user/info", "GET", {}, {{"Authorization", auth.toUtf8()}}).status,
                  200);
    }
}

// A session that ends on the panel's side (run out, signed out elsewhere, password changed on
// the web): every credential of the user gets the guard's refusal, in the flavour's shape.
TEST_P(PanelShapes, EndedSessionsAreRefusedByTheGuard) {
    // A real sign-in is needed so that the user has an issued session besides the seeded
    // credential; the two are kept separately.
    const Reply login =
        call(m_sim.baseUrl() + "/api/v1/passport/auth/login", "POST", "email=demo%40tovra.test&password=demo123456");
    const QString issued = QString::fromStdString(login.body.value("data", json::object()).value("auth_data", ""));
    // The seeded credential is stored raw and needs XBoard's prefix here, while the issued one
    // arrives with it.
    const QString seeded = xboard() ? "Bearer " + m_sim.demoUser().authToken : m_sim.demoUser().authToken;
    // Must end both kinds. A password change, by contrast, leaves the seeded credential working.
    m_sim.demoUser().endSessions();
    for (const QString& auth : {issued, seeded}) {
        // Two paths from different areas, to show that the refusal comes from the common guard and
        // not from one handler.
        for (const char* path : {"/api/v1/user/info", "/api/v1/user/order/fetch"}) {
            const Reply r = call(m_sim.baseUrl() + path, "GET", {}, {{"Authorization", auth.toUtf8()}});
            EXPECT_EQ(r.status, 403) << path;
            EXPECT_EQ(r.body.value("message", ""), "未登录或登陆已过期") << path;
            // The "status" key belongs to XBoard's envelope, so its presence alone tells the two
            // refusal shapes apart.
            EXPECT_EQ(r.body.contains("status"), xboard()) << path;
        }
    }
}

// A user the panel no longer serves: banned, out of traffic or expired.
TEST_P(PanelShapes, UnavailableUserGetsNoNodes) {
    // Each stage takes away one condition for service; the expiry used is a moment in the past.
    // The reseed in the loop keeps the stages from adding up, so each has to suffice by itself.
    const std::function<void(testbed::PanelUser&)> stages[] = {
        [](auto& u) { u.banned = true; },
        [](auto& u) { u.transferEnable = 0; },
        [](auto& u) { u.expiredAt = 1700000000; },
    };
    for (const auto& stage : stages) {
        m_sim.reseed();
        // demoUser() is asked again after the reseed, so no reference into the old state is kept.
        stage(m_sim.demoUser());
        const Reply nodes = run({"", "GET", "user/server/fetch", {}, Auth::valid, 200, Shape::rawData, {}});
        // The user still passes the guard and gets an empty list, not a refusal, so a client has
        // to read "no nodes" as a possible sign of an ended plan.
        EXPECT_EQ(nodes.body, json({{"data", json::array()}}));
        // The 0 is a filler, because run() does not compare the status; the real expectation
        // depends on the flavour and follows below.
        const Reply sub = run({"", "GET", "client/subscribe?token=$TOKEN", {}, Auth::none, 0, Shape::text, {}});
        // V2Board answers 200 with nothing; XBoard refuses.
        EXPECT_EQ(sub.status, xboard() ? 403 : 200);
        EXPECT_TRUE(sub.raw.isEmpty());
    }
}

// Replaces the seeded nodes by two with fixed ids and times, so that the tag can be compared with
// a literal, then repeats the request with that tag.
TEST_P(PanelShapes, NodeListCarriesAnETagAndAnswers304) {
    // Two nodes whose cache keys are "shadowsocks-1-1700000000-1" and "vmess-2-1700000100-0".
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // The families store a node's groups under different names, and the rest of the two records is
    // shared.
    const json group = xboard() ? json{{"group_ids", json::array({"1"})}} : json{{"group_id", json::array({"1"})}};
    json ss{{"id", 1},   {"name", "a"}, {"host", "a.test"},        {"port", 1},
            {"show", 1}, {"sort", 1},   {"updated_at", 1700000000}};
    json vm{{"id", 2},   {"name", "b"}, {"host", "b.test"},        {"port", 2},
            {"show", 1}, {"sort", 2},   {"updated_at", 1700000100}};
    // Adds the group key to the record without touching the other fields.
    ss.update(group);
    vm.update(group);
    // The third member is the node's last check: the present time makes the first node online, the
    // ending "-1" of its cache key, and no value makes the second offline, the ending "-0". Using
    // an old time here would change the tag.
    m_sim.state().servers = {{QStringLiteral("shadowsocks"), ss, now}, {QStringLiteral("vmess"), vm, std::nullopt}};
    const Reply first = run({"", "GET", "user/server/fetch", {}, Auth::valid, 200, Shape::rawData, {}});
    ASSERT_EQ(first.status, 200);
    // The quotes are part of the tag. One literal serves all flavours, so it may depend on the
    // cache keys but not on the differing form of the entries.
    EXPECT_EQ(first.headers.value("etag"), "\"ac3df1537cab8a332548baa9aab7f43cb0e38241\"");
    const QString token = m_sim.demoUser().authToken;
    // call() is used directly because run() has no way to add a header. The tag goes back exactly
    // as received, quotes included.
    const Reply again = call(m_sim.baseUrl() + "/api/v1/user/server/fetch", "GET", {},
                             {{"Authorization", (xboard() ? "Bearer " + token : token).toUtf8()},
                              {"If-None-Match", first.headers.value("etag")}});
    EXPECT_EQ(again.status, 304);
    // A 304 means that the list the client already holds is still good, so no body may come with
    // it.
    EXPECT_TRUE(again.raw.isEmpty());
}

// The generic subscription: the link schemes each panel emits, the notices in front, and
// the headers.
TEST_P(PanelShapes, SubscriptionBodyAndHeaders) {
    // An empty flag asks for the general format. The token in the query is the credential, so no
    // header is sent.
    const Reply r = run({"", "GET", "client/subscribe?token=$TOKEN&flag=", {}, Auth::none, 200, Shape::text, {}});
    ASSERT_EQ(r.status, 200);
    // The whole body is one Base64 text over links separated by CRLF. Skipping empty parts drops
    // the piece after a final separator, which would otherwise count as a link.
    const QStringList lines =
        QString::fromUtf8(QByteArray::fromBase64(r.raw)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QStringList schemes;
    // What stands before "://" is enough to compare the kinds and their order.
    for (const QString& l : lines) schemes << l.left(l.indexOf(QLatin1String("://")));
    if (xboard()) {
        // Three notices in front, written as vmess links like the node they copy, then the eight
        // nodes of the list: 3 + 8 = 11. That puts the first vless at index 4, hysteria2 at 7 and
        // the HTTP-upgrade node at 10, the positions used below.
        EXPECT_EQ(schemes, (QStringList{"vmess", "vmess", "vmess", "vmess", "vless", "trojan", "ss", "hysteria2",
                                        "anytls", "tuic", "vless"}));
        // Names go through the form encoder; the hysteria node hops over its port range; the
        // HTTP-upgrade node names its path and host.
        EXPECT_TRUE(lines[4].endsWith(QStringLiteral("#%E9%A6%99%E6%B8%AF+02+%F0%9F%87%AD%F0%9F%87%B0")))
            << lines[4].toStdString();
        EXPECT_TRUE(lines[7].contains(QStringLiteral("mport=20000-30000"))) << lines[7].toStdString();
        EXPECT_TRUE(lines[10].contains(QStringLiteral("type=httpupgrade")) &&
                    lines[10].contains(QStringLiteral("path=%2Fupgrade")) &&
                    lines[10].contains(QStringLiteral("host=cdn.tovra.test")))
            << lines[10].toStdString();
        EXPECT_TRUE(r.headers.value("content-type").startsWith("text/plain"));
        // The header is rebuilt from the same user record the simulator reads, so a change to the
        // seeded traffic or expiry needs no change here.
        const auto& u = m_sim.demoUser();
        EXPECT_EQ(r.headers.value("subscription-userinfo"),
                  QStringLiteral("upload=%1; download=%2; total=%3; expire=%4")
                      .arg(u.u)
                      .arg(u.d)
                      .arg(u.transferEnable)
                      .arg(*u.expiredAt)
                      .toUtf8());
    } else {
        // Three notices and three nodes: of the five in this flavour's node list, vless and
        // hysteria have no link in the general format. A client that relies on it sees fewer nodes
        // than the list shows.
        EXPECT_EQ(schemes, (QStringList{"vmess", "vmess", "vmess", "vmess", "trojan", "ss"}));
        EXPECT_TRUE(r.headers.value("content-type").startsWith("text/html"));
        EXPECT_FALSE(r.headers.contains("subscription-userinfo"));
    }
    // The notices are copies of the first node.
    const json notice = json_text::parse(QByteArray::fromBase64(lines.value(0).mid(8).toLatin1()).toStdString());
    EXPECT_EQ(notice["ps"], "剩余流量：80.00 GB");
    EXPECT_EQ(notice["add"], "jp1.tovra.test");

    // The same body through HEAD carries no bytes.
    const Reply head = run({"", "HEAD", "client/subscribe?token=$TOKEN", {}, Auth::none, 200, Shape::text, {}});
    EXPECT_EQ(head.status, 200);
    // The status is that of the GET, so an empty body here does not mean an empty subscription.
    EXPECT_TRUE(head.raw.isEmpty());
}

// Staged faults keep working on any path, in the flavour's error shape or exactly as given.
TEST_P(PanelShapes, StagedFaults) {
    // Limited to one use, so the second request below reaches the normal answer without the fault
    // being removed by hand.
    m_sim.setFault(QStringLiteral("user/info"), PanelFault::withStatus(500, QStringLiteral("boom")).times(1));
    const Reply staged = run({"", "GET", "user/info", {}, Auth::valid, 0, Shape::business, {}});
    EXPECT_EQ(staged.status, 500);
    // The status is taken as given, 500 even on XBoard, whose ordinary refusals use 400, but the
    // text is wrapped in the flavour's own envelope.
    EXPECT_EQ(payload(staged, Shape::business, xboard()), "boom");
    EXPECT_EQ(run({"", "GET", "user/info", {}, Auth::valid, 0, Shape::data, {}}).status, 200);

    // A complete reply instead of a status and a text. It passes through unchanged, so XBoard's
    // envelope must not appear around it.
    m_sim.setFault(QStringLiteral("user/info"), PanelFault::withReply(testbed::PanelReply::php(
                                                    401, json{{"message", {401001, "授权失败，请先登录"}}})));
    const Reply given = run({"", "GET", "user/info", {}, Auth::valid, 0, Shape::plain, {}});
    EXPECT_EQ(given.status, 401);
    EXPECT_EQ(given.body, json({{"message", {401001, "授权失败，请先登录"}}}));
    // Every request is logged, faulted or not.
    EXPECT_EQ(m_sim.requestsTo(QStringLiteral("user/info")).size(), 3u);
}

// Five notices a page with the total of all shown ones; the order is each flavour's own.
TEST_P(PanelShapes, NoticesComeFiveAPageInTheFlavoursOrder) {
    // Works on the simulator's state directly; the seeded notices are cleared so that only the
    // rows below count.
    auto& notices = m_sim.state().notices;
    notices.clear();
    // id, sort, created_at; id 9 is hidden.
    const int rows[][3] = {{1, 3, 100}, {2, 1, 700}, {3, 2, 300}, {4, 0, 400}, {5, 1, 500}, {6, 5, 600}, {7, 4, 200}};
    for (const auto& r : rows) {
        testbed::PanelNotice n;
        n.id = r[0];
        // A 0 in the table stands for no sort value at all, which is the case of id 4.
        n.sort = r[1] == 0 ? std::nullopt : std::optional<int>(r[1]);
        n.createdAt = n.updatedAt = r[2];
        notices.push_back(n);
    }
    // The newest of all, so it would lead the V2Board order if it were not hidden. The total of 7
    // shows that it is not counted either.
    testbed::PanelNotice hidden;
    hidden.id = 9;
    hidden.show = false;
    hidden.createdAt = 900;
    notices.push_back(hidden);
    // Fetches one page and returns the ids in their order. The total is checked on each page,
    // since it has to cover the whole list and not the page.
    const auto ids = [&](const char* page) {
        const Reply r = run({"",
                             "GET",
                             QStringLiteral("user/notice/fetch") + QString::fromLatin1(page),
                             {},
                             Auth::valid,
                             200,
                             Shape::page,
                             {}});
        EXPECT_EQ(r.body.value("total", 0), 7) << page;
        std::vector<int> out;
        for (const json& n : payload(r, Shape::page, xboard())) out.push_back(n["id"].get<int>());
        return out;
    };
    // XBoard: sort ascending with the empty sort first, ties newest id first.
    const std::vector<int> all =
        xboard() ? std::vector<int>{4, 5, 2, 3, 1, 7, 6} : std::vector<int>{2, 6, 5, 4, 3, 7, 1};
    // V2Board sorts by time: 700, 600, 500 and so on gives 2, 6, 5. XBoard puts id 4 first, then
    // the two with sort 1 as 5 and 2, then 3 with sort 2. The first page holds the first five of
    // that.
    EXPECT_EQ(ids(""), std::vector<int>(all.begin(), all.begin() + 5));
    // Page 0 is treated as page 1.
    EXPECT_EQ(ids("?current=0"), std::vector<int>(all.begin(), all.begin() + 5));
    EXPECT_EQ(ids("?current=2"), std::vector<int>(all.begin() + 5, all.end()));
    // Past the end the list is empty and no error, with the total still at 7.
    EXPECT_EQ(ids("?current=3"), std::vector<int>{});
}

// An unreachable panel resets connections without logging them, then answers again on the
// same port.
TEST_P(PanelShapes, UnreachableSwitch) {
    // Remembered first, because a client that knows the address has to find the panel there again
    // after the outage.
    const quint16 port = m_sim.port();
    m_sim.setReachable(false);
    const Reply down = run({"", "GET", "guest/comm/config", {}, Auth::none, 0, Shape::data, {}});
    // No HTTP reply arrives, so the status attribute is missing and reads as 0. The test thereby
    // tells a broken connection from an error status.
    EXPECT_EQ(down.status, 0);
    EXPECT_TRUE(m_sim.requests().empty());
    m_sim.setReachable(true);
    EXPECT_EQ(m_sim.port(), port);
    EXPECT_EQ(run({"", "GET", "guest/comm/config", {}, Auth::none, 0, Shape::data, {}}).status, 200);
    // Just the request made after the return; the one during the outage never reaches the log.
    EXPECT_EQ(m_sim.requests().size(), 1u);
}

// "reply_status" through a ticket's life, read oppositely by the two families, and whose
// message each one is.
TEST_P(PanelShapes, TicketReplyStatusFollowsWhoWroteLast) {
    // XBoard lets the user write again by default, as the big table shows. With the setting on,
    // both families follow the same steps and one script fits both.
    m_sim.state().settings.ticketMustWaitReply = true;
    // Reads the ticket anew each time, so it reflects the last write. Ids start at 1 in the seeded
    // panel, which makes the ticket saved below number 1.
    const auto fetch = [this] {
        const Reply r = run({"", "GET", "user/ticket/fetch?id=1", {}, Auth::valid, 200, Shape::data, {}});
        return payload(r, Shape::data, xboard());
    };
    ASSERT_EQ(run({"", "POST", "user/ticket/save", "subject=s&level=1&message=first", Auth::valid, 0, Shape::data, {}})
                  .status,
              200);
    // V2Board and its forks: 1 after the user, 0 after staff. XBoard: the other way round.
    const std::vector<int> expected = xboard() ? std::vector<int>{0, 1, 0} : std::vector<int>{1, 0, 1};
    // The first of three readings: after the user's opening message. The others follow the staff's
    // reply and the user's answer.
    std::vector<int> seen{fetch()["reply_status"].get<int>()};
    // Either panel now waits for staff before the user may write again.
    EXPECT_NE(run({"", "POST", "user/ticket/reply", "id=1&message=again", Auth::valid, 0, Shape::data, {}}).status,
              200);
    // Staff have no path in the user's API, so the reply is put in from the simulator's side.
    // Fatal, as the rest depends on it.
    ASSERT_TRUE(testbed::addStaffReply(m_sim, 1, QStringLiteral("looking into it")));
    seen.push_back(fetch()["reply_status"].get<int>());
    EXPECT_EQ(run({"", "POST", "user/ticket/reply", "id=1&message=thanks", Auth::valid, 0, Shape::data, {}}).status,
              200);
    // Fetched once and kept, so the status and the messages checked below come from the same
    // reply.
    const json ticket = fetch();
    seen.push_back(ticket["reply_status"].get<int>());
    EXPECT_EQ(seen, expected);
    std::vector<bool> mine;
    for (const json& m : ticket["message"]) mine.push_back(m["is_me"].get<bool>());
    // User, staff, user. Three entries also show that the refused "again" was not stored.
    EXPECT_EQ(mine, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(ticket["level"], 1);
    // Another user's ticket stays out of the list.
    m_sim.state().tickets.front().userId = 2;
    // The one ticket now belongs to user 2, so the demo user's list has to come back as an empty
    // array and not as null.
    EXPECT_EQ(
        payload(run({"", "GET", "user/ticket/fetch", {}, Auth::valid, 200, Shape::data, {}}), Shape::data, xboard()),
        json::array());
}

// Every test of this fixture runs once per flavour. A new flavour is added here and in the
// commerce suite's own list.
INSTANTIATE_TEST_SUITE_P(Flavours, PanelShapes,
                         ::testing::Values(PanelFlavour::V2Board, PanelFlavour::XBoard, PanelFlavour::XiaoV2Board),
                         [](const auto& testCase) { return testbed::flavourName(testCase.param).toStdString(); });

// XBoard's plan resource carries float fen (yuan × 100), 19.90 yuan as 1989.9999999999998.
TEST(PanelPlanShapes, ResourcePricesAreFloatingPointFen) {
    // The seeded state is used without a running simulator, so this covers the conversion of the
    // plan alone and no request.
    const testbed::PanelState state = testbed::seedState(PanelFlavour::XBoard);
    const json resource = testbed::planResource(state.plans.front());
    EXPECT_EQ(json_text::dump(resource["month_price"]), "1989.9999999999998");
    // 54 yuan gives a whole number, yet it is written with ".0": the type stays float even where
    // the value would fit an integer. Comparing numbers would miss that, as 5400 and 5400.0 are
    // equal.
    EXPECT_EQ(json_text::dump(resource["quarter_price"]), "5400.0");
    EXPECT_TRUE(resource["show"].is_boolean());
    // A period without a price stays null and is not turned into 0.
    EXPECT_TRUE(resource["two_year_price"].is_null());
}

// Runs the built program as a separate process, first with a valid flavour and then with an
// unknown one, where the tests above use the simulator inside the test's own process.
TEST(PanelSimulatorProgram, AnswersOnLoopback) {
    // Listening without a port number lets the system choose a free one, which is then handed to
    // the program.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    // Closed before the program starts, since it has to bind the same port; the number is read
    // before that because a closed server no longer reports it.
    probe.close();

    QProcess panel;
    panel.start(QStringLiteral(TOVRA_BIN_DIR "/tovra-panel"), {QStringLiteral("--port"), QString::number(port),
                                                               QStringLiteral("--flavour"), QStringLiteral("XBoard")});
    ASSERT_TRUE(panel.waitForStarted(5000));
    // The program's first output is taken as the sign that it is ready. A request sent right after
    // the start could arrive before it listens.
    ASSERT_TRUE(panel.waitForReadyRead(5000));
    const Reply config = call(QStringLiteral("http://127.0.0.1:%1/api/v1/guest/comm/config").arg(port), "GET");
    EXPECT_EQ(config.status, 200);
    // The "status" field is part of XBoard's envelope, so it also shows that the flavour on the
    // command line took effect.
    EXPECT_EQ(config.body.value("status", ""), "success");
    panel.kill();
    // Waits for the end of the process, so the QProcess is not destroyed while its child is still
    // running.
    panel.waitForFinished(5000);

    QProcess bad;
    bad.start(QStringLiteral(TOVRA_BIN_DIR "/tovra-panel"), {QStringLiteral("--flavour"), QStringLiteral("Other")});
    // The program has to end by itself here; one that fell back to a default flavour would keep
    // serving and run into the timeout.
    ASSERT_TRUE(bad.waitForFinished(5000));
    EXPECT_EQ(bad.exitCode(), 2);
}

}  // namespace
