/*
 * Builds the simulator's replies and turns them into HTTP/1.1 bytes. The factory functions fix the
 * body's encoding and content type when a reply is made; httpBytes() later adds the status line
 * and headers and decides how much of the body is sent.
 */
#include "panel/panel_reply.h"

#include "models/json_text.h"

#include <nlohmann/json.hpp>

namespace testbed {

namespace {

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

}  // namespace

QByteArray phpJson(const nlohmann::ordered_json& body) {
    // No "/" can stand outside a string in JSON, so every one of them is escaped.
    QByteArray out = QByteArray::fromStdString(json_text::dump(body, -1, json_text::BadUtf8::replace, true));
    // Must run on the finished text: a backslash put into a value before the dump would itself be
    // escaped. "a/b" ends up as "a\/b".
    out.replace("/", "\\/");
    return out;
}

PanelReply PanelReply::php(int status, const nlohmann::ordered_json& body) {
    return {status, phpJson(body), "application/json", {}};
}

PanelReply PanelReply::json(int status, const nlohmann::ordered_json& body) {
    return {status,
            QByteArray::fromStdString(json_text::dump(body, -1, json_text::BadUtf8::replace)),
            "application/json",
            {}};
}

PanelReply PanelReply::text(int status, const QByteArray& body, const QByteArray& contentType) {
    return {status, body, contentType, {}};
}

QByteArray httpBytes(const PanelReply& reply, bool cutHalfway, bool headOnly) {
    // These two statuses carry no body in HTTP, so the type and length headers are left out as
    // well.
    const bool noBody = reply.status == 204 || reply.status == 304;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    if (!noBody) {
        if (!reply.contentType.isEmpty()) out += "Content-Type: " + reply.contentType + "\r\n";
        // The length is that of the full body even for a HEAD or cut reply. A client can thus tell
        // that a cut reply is incomplete: of 101 bytes it gets 50.
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    }
    for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
    out += "Connection: close\r\n\r\n";
    if (!noBody && !headOnly) out += cutHalfway ? reply.body.left(reply.body.size() / 2) : reply.body;
    return out;
}

}  // namespace testbed
