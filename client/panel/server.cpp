#include "panel/server.h"

#include "models/json_text.h"
#include "panel/panel_call.h"
#include "services/request.h"
#include "services/singbox/subscription_reader.h"

#include <string>

namespace panel::server {

namespace {

// The settings panel traffic reads (the built-in map unless a test replaced it).
PanelFlavour flavour() {
    return request::detail::settings().value(QStringLiteral("backend_type")) == QStringLiteral("XBoard")
               ? PanelFlavour::XBoard
               : PanelFlavour::V2Board;
}

}  // namespace

bool listsNodes() { return flavour() != PanelFlavour::XBoard; }

QCoro::Task<NodeList> nodes(QString userId) {
    const QString path = QStringLiteral("user/server/fetch");
    http::Response reply = co_await panel_call::get(path);
    JsonValue body = std::move(reply.body);
    if (body.is_string()) {
        body = json_text::parseOrDiscarded(body.get_ref<const std::string&>());
        if (body.is_discarded())
            throw PanelError::badReply(QStringLiteral("FormatException: the node list is not JSON"));
    }
    // Named first: temporaries inside a co_await expression are not destroyed reliably by
    // this compiler.
    std::string id = userId.toStdString();
    co_return co_await subscription_reader::readPanelReply(std::move(body), std::move(id), flavour());
}

}  // namespace panel::server
