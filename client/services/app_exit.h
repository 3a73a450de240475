#pragma once
// The clean exit shared by the tray's quit and the platform's request to end the client:
// the window goes, the tray icon goes, and the engine gets at most 6 s to clear the system
// proxy and stop the core. The cap bounds the wait, not the clean-up.
#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

namespace app_exit {

inline constexpr std::chrono::seconds kShutdownLimit{6};

using Operation = std::function<QCoro::Task<void>()>;

// Hides the window, removes the tray icon and waits for the engine's exit clean-up at most
// kShutdownLimit. Never fails: each step's failure is logged and the exit goes on. A second
// call while one runs waits for the first.
QCoro::Task<void> cleanUp();

// The engine's part, installed by the session that owns the engine (its exit clean-up);
// none before or after (nullptr removes it).
void setEngineShutdown(Operation operation);
// The tray's part, installed by the tray when it makes its icon; none before.
void setTrayRemoval(Operation operation);

// Ends the process with the code (the event loop stops and main returns) once the settings
// changed so far are on disk; replaceable.
void endProcess(int code);
void setProcessEnd(std::function<void(int)> end);
// Whether endProcess has been called: the client chose to end, with its clean exit or
// without one.
bool processEndAsked();

// Forgets every call made so far.
void resetForTesting();

}  // namespace app_exit
