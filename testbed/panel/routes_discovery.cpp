// DNS-over-HTTPS JSON answers, so discovery can be tested without the public resolvers.
// Every resolver path the client knows answers from the same TXT table.
#include "panel/panel_simulator.h"
#include <nlohmann/json.hpp>

namespace testbed {

using json = nlohmann::ordered_json;

void registerDiscoveryRoutes(PanelSimulator& sim) {
    const auto answer = [](PanelContext& ctx) {
        const QString name = ctx.request().query.queryItemValue(QStringLiteral("name"));
        const QString type = ctx.request().query.queryItemValue(QStringLiteral("type"));
        json body{{"Status", 0},
                  {"TC", false},
                  {"RD", true},
                  {"RA", true},
                  {"AD", false},
                  {"CD", false},
                  {"Question", json::array({json{{"name", name.toStdString()}, {"type", 16}}})}};
        const auto it = ctx.state().txtRecords.constFind(name);
        if (type.compare(QLatin1String("TXT"), Qt::CaseInsensitive) != 0 || it == ctx.state().txtRecords.constEnd()) {
            body["Status"] = 3;  // NXDOMAIN: no "Answer" member at all
            return PanelReply::json(200, body);
        }
        json answers = json::array();
        for (const QString& text : *it) {
            // Resolvers hand TXT data back inside double quotes.
            answers.push_back(json{{"name", name.toStdString()},
                                   {"type", 16},
                                   {"TTL", 300},
                                   {"data", ("\"" + text + "\"").toStdString()}});
        }
        body["Answer"] = answers;
        PanelReply reply = PanelReply::json(200, body);
        reply.contentType = "application/dns-json";
        return reply;
    };
    for (const char* path : {"/dns-query", "/resolve", "/dns-cn"}) {
        sim.addRoute(QStringLiteral("GET"), QString::fromLatin1(path), answer);
    }
}

}  // namespace testbed
