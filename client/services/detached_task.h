#pragma once
// Fire-and-forget for screen flows: a tap starts a flow that nobody awaits.
#include <QString>

#include <QCoro/QCoroTask>

namespace detached_task {

// Starts the flow without waiting for it. Flows catch what they expect themselves; this is the
// last line for what they do not, logged as "<context> failed: <message>" with the message
// redacted.
void start(QCoro::Task<void> task, QString context);

}  // namespace detached_task
