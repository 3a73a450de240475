#pragma once
// SIGINT and SIGTERM as the platform's request to end the client: the handler only wakes the
// event loop, which then runs the same clean exit as every other request to end.
#include <functional>

namespace exit_signals {

void install(std::function<void()> onRequest);

}  // namespace exit_signals
