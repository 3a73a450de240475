#pragma once
// The panel's server route: the nodes as the panel itself lists them. Takes the client that is
// current when it starts (offline mode refuses it) and throws a PanelError.
#include "models/node_record.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace panel::server {

// Whether the family's list can make a node at all: XBoard's names no server address or
// port, so its subscription is all there is.
bool listsNodes();

// GET "user/server/fetch": the nodes the list's entries make, each link made for the user's
// id, in the panel's order and unfiltered; entries that make none are logged and left out,
// and so is everything when the body holds no "data" list. A body sent as JSON text is read
// as well; throws "FormatException: the node list is not JSON" when that text is no JSON.
QCoro::Task<NodeList> nodes(QString userId);

}  // namespace panel::server
