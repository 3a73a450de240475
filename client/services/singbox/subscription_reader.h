#pragma once
// The reading of what was downloaded, off the event loop: a big subscription takes a while to
// parse, and the window goes on answering meanwhile. The bodies are moved in; the node list
// comes back moved.
#include "services/singbox/subscription_parser.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <string>

namespace subscription_reader {

// The names of the two readings for off_loop's observer.
inline constexpr char kReadWork[] = "subscription read";
inline constexpr char kPanelReadWork[] = "panel node list read";

// A subscription body (UTF-8) to its nodes, through the name filter.
QCoro::Task<NodeList> read(QByteArray body, QString nameFilter);
// A "user/server/fetch" reply to its nodes, unfiltered.
QCoro::Task<NodeList> readPanelReply(JsonValue body, std::string userId, PanelFlavour flavour);

}  // namespace subscription_reader
