#pragma once
// The platform's requests to end the client, each answered by the same clean exit as every
// other request to end:
// - SIGINT and SIGTERM (Ctrl+C and Ctrl+Break in a console on Windows): the handler only
//   wakes the event loop;
// - the end of the desktop session (log-off, shut-down): on Windows the session-end messages
//   to a hidden window of the client's own, answered only once the clean exit has ended (at
//   most kSessionEndWait; Windows ends the process as soon as the answer is given); on Linux
//   the session manager's request to commit data before the session closes, as Qt tells it.
#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

namespace exit_signals {

void install(std::function<void()> onRequest);

// The clean exit's own cap and a little for what follows it.
inline constexpr std::chrono::milliseconds kSessionEndWait{6500};

// `cleanExit` clears the system proxy, stops the core and ends the process (it may end the
// event loop); it runs once, however many messages arrive.
void installSessionEnd(std::function<QCoro::Task<void>()> cleanExit);

// What main does once the event loop has returned, before the process ends; yields `code`.
// Qt ends the loop on its own too (a quit() of its own at the end of the desktop session):
// unless the client itself chose to end, the clean exit runs to its end first (at most
// kSessionEndWait), once, or the one already under way is waited for.
int afterEventLoop(int code);

// Forgets that a clean exit ran; what installSessionEnd installed stays.
void resetForTesting();

#ifdef _WIN32
// The hidden window that receives the session-end messages (tests send them to it).
void* sessionWindow();
#endif

}  // namespace exit_signals
