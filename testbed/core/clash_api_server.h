#pragma once
// The stand-in's Clash-compatible API: the proxies and groups of the configuration, node
// switching, delay tests against scripted delays, the routing mode and the traffic socket.
#include <QHostAddress>
#include <QString>
#include <QTcpServer>

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <vector>

namespace standin_core {

struct ApiControls {
    std::map<std::string, int> delays;            // per-node delay in ms; others answer at once
    std::vector<nlohmann::ordered_json> traffic;  // scripted frames: text sent raw, others as JSON
    int trafficIntervalMs = 1000;
    // The routing mode's answer is made when the request arrives and sent this much later,
    // as from a core that is slow to write back.
    int configsDelayMs = 0;
};

class ClashApiServer {
public:
    using Journal = std::function<void(const nlohmann::ordered_json&)>;

    ClashApiServer(const nlohmann::ordered_json& config, ApiControls controls, Journal journal);
    bool listen(const QHostAddress& address, quint16 port, QString* error);

private:
    struct Proxy {
        std::string type;                  // the Clash type name: Selector, URLTest, Direct, ...
        std::vector<std::string> members;  // groups only
        std::string now;
        std::vector<int> history;
    };
    struct Reply {
        int status = 200;
        std::string body;
    };

    void onConnection(class QTcpSocket* socket);
    void handle(QTcpSocket* socket, const QByteArray& method, const QByteArray& target,
                const QMap<QByteArray, QByteArray>& headers, const QByteArray& body);
    void startTraffic(QTcpSocket* socket, const QByteArray& key);
    void streamTraffic(QTcpSocket* socket);
    QByteArray nextTrafficFrame(size_t* next) const;
    nlohmann::ordered_json proxyJson(const std::string& name) const;
    static void send(QTcpSocket* socket, const Reply& reply);

    QTcpServer m_server;
    std::string m_secret;
    std::map<std::string, Proxy> m_proxies;
    std::vector<std::string> m_order;
    std::string m_mode = "rule";
    std::vector<std::string> m_modeList;  // clash_mode values the rules name
    ApiControls m_controls;
    Journal m_journal;
};

}  // namespace standin_core
