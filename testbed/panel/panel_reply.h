#pragma once
// A reply of the panel simulator and how it goes on the wire: the JSON encodings the panels
// and the other sources write, and the HTTP/1.1 bytes the simulator sends.
#include <QByteArray>
#include <QList>
#include <QPair>

#include <nlohmann/json_fwd.hpp>

namespace testbed {

// JSON written as the panels' PHP writes it: "/" as "\/", non-ASCII as \uXXXX.
QByteArray phpJson(const nlohmann::ordered_json& body);

struct PanelReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;  // extra headers, e.g. Location, ETag

    // A body in phpJson's encoding.
    static PanelReply php(int status, const nlohmann::ordered_json& body);
    // JSON written plainly (for the non-panel sources such as the DNS answers).
    static PanelReply json(int status, const nlohmann::ordered_json& body);
    static PanelReply text(int status, const QByteArray& body,
                           const QByteArray& contentType = "text/plain; charset=utf-8");
};

// The reply as the simulator writes it: status line, headers ("Connection: close"), body. A
// reply cut half-way keeps only the first half of its body; a HEAD reply has none.
QByteArray httpBytes(const PanelReply& reply, bool cutHalfway, bool headOnly);

}  // namespace testbed
