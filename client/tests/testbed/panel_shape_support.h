#pragma once
// Shared by the simulator's shape tests: one raw request to the simulator, the JSON type
// check of a reply's fields, the envelope of each reply shape, and the fixture that runs a
// table of requests in one flavour.
#include "models/json_text.h"
#include "panel/panel_simulator.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace panel_shape_support {

using testbed::PanelFlavour;
using testbed::PanelSimulator;
using json = nlohmann::ordered_json;

struct Reply {
    int status = 0;
    QByteArray raw;
    json body;                              // discarded when the body is not JSON
    QHash<QByteArray, QByteArray> headers;  // names in lower case
};

// One request with nothing added by a client library: the method, headers and body as given.
inline Reply call(const QString& url, const QByteArray& method, const QByteArray& body = {},
                  const QList<QPair<QByteArray, QByteArray>>& headers = {}) {
    QNetworkAccessManager nam;
    nam.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request{QUrl(url)};
    for (const auto& [name, value] : headers) request.setRawHeader(name, value);
    if (!body.isEmpty() && !request.hasRawHeader("Content-Type")) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    }
    QNetworkReply* reply = nam.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    Reply out;
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.raw = reply->readAll();
    out.body = json_text::parseOrDiscarded(out.raw.toStdString());
    for (const auto& [name, value] : reply->rawHeaderPairs()) out.headers.insert(name.toLower(), value);
    reply->deleteLater();
    return out;
}

inline std::string typeOf(const json& v) {
    if (v.is_null()) return "null";
    if (v.is_boolean()) return "bool";
    if (v.is_number_integer()) return "int";
    if (v.is_number_float()) return "float";
    if (v.is_string()) return "string";
    if (v.is_array()) return "array";
    return "object";
}

// Each key with the JSON type the panel sends there ("int|null" allows either).
using Types = std::vector<std::pair<std::string, std::string>>;

inline void expectTypes(const json& map, const Types& types, const std::string& where) {
    for (const auto& [key, allowed] : types) {
        SCOPED_TRACE(where + "." + key);
        ASSERT_TRUE(map.is_object() && map.contains(key)) << json_text::dump(map);
        const std::string t = typeOf(map[key]);
        EXPECT_NE(("|" + allowed + "|").find("|" + t + "|"), std::string::npos)
            << "got " << t << ": " << json_text::dump(map[key]);
    }
}

enum class Shape {
    data,        // V2Board {"data"} / XBoard success envelope
    page,        // {"data","total"} in both
    rawData,     // {"data"} in both, no envelope
    business,    // V2Board {"message"} / XBoard fail envelope
    validation,  // {"message","errors"} in both
    plain,       // the framework's {"message"} in both
    text,        // not JSON
};

// The payload after checking the envelope of the flavour.
inline json payload(const Reply& r, Shape shape, bool xboard) {
    const json& b = r.body;
    switch (shape) {
    case Shape::data:
        if (xboard) {
            EXPECT_EQ(b.size(), 4u) << json_text::dump(b);
            EXPECT_EQ(b.value("status", ""), "success");
            EXPECT_EQ(b.value("message", ""), "操作成功");
            EXPECT_TRUE(b.contains("error") && b["error"].is_null());
        } else {
            EXPECT_EQ(b.size(), 1u) << json_text::dump(b);
        }
        return b.value("data", json());
    case Shape::page:
        EXPECT_EQ(b.size(), 2u) << json_text::dump(b);
        EXPECT_TRUE(b.value("total", json()).is_number_integer());
        return b.value("data", json());
    case Shape::rawData: EXPECT_EQ(b.size(), 1u) << json_text::dump(b); return b.value("data", json());
    case Shape::business:
        if (xboard) {
            EXPECT_EQ(
                b,
                json({{"status", "fail"}, {"message", b.value("message", "")}, {"data", nullptr}, {"error", nullptr}}));
        } else {
            EXPECT_EQ(b.size(), 1u) << json_text::dump(b);
        }
        return b.value("message", json());
    case Shape::validation:
        EXPECT_EQ(b.size(), 2u) << json_text::dump(b);
        EXPECT_TRUE(b.value("errors", json()).is_object());
        return b;
    case Shape::plain: EXPECT_EQ(b.size(), 1u) << json_text::dump(b); return b.value("message", json());
    case Shape::text: EXPECT_TRUE(b.is_discarded()); return json(std::string(r.raw.constData(), size_t(r.raw.size())));
    }
    return {};
}

enum class Auth { none, valid, bad, otherForm, param };

struct Case {
    const char* name;
    const char* method;
    QString path;  // relative to the API prefix unless it starts with "/"; "$TOKEN" is the subscription token
    QByteArray body;
    Auth auth;
    int status;
    Shape shape;
    std::function<void(const json& payload, PanelSimulator& sim)> check;
};

class PanelShapes : public ::testing::TestWithParam<PanelFlavour> {
protected:
    void SetUp() override { ASSERT_TRUE(m_sim.start()); }

    bool xboard() const { return testbed::isXBoard(GetParam()); }

    Reply run(const Case& c) {
        QString path = c.path;
        path.replace(QStringLiteral("$TOKEN"), m_sim.demoUser().subscribeToken);
        QString url = m_sim.baseUrl() + m_sim.fullPath(path);
        const QString raw = m_sim.demoUser().authToken;
        QList<QPair<QByteArray, QByteArray>> headers;
        const QByteArray valid = (xboard() ? QStringLiteral("Bearer ") + raw : raw).toUtf8();
        switch (c.auth) {
        case Auth::none: break;
        case Auth::valid: headers.append({"Authorization", valid}); break;
        case Auth::bad: headers.append({"Authorization", QByteArray(xboard() ? "Bearer nope" : "nope")}); break;
        case Auth::otherForm:
            headers.append({"Authorization", xboard() ? raw.toUtf8() : "Bearer " + raw.toUtf8()});
            break;
        case Auth::param:
            url += (url.contains(QLatin1Char('?')) ? QStringLiteral("&") : QStringLiteral("?")) +
                   QStringLiteral("auth_data=") +
                   QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(valid)));
            break;
        }
        return call(url, c.method, c.body, headers);
    }

    PanelSimulator m_sim{GetParam()};
};

}  // namespace panel_shape_support
