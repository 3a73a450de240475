#pragma once
// The embedded browser engine of the support chat. The entry point starts it before the
// application object exists (the engine needs that); a page that wants a web view asks
// whether it was started. A build without the engine (TOVRA_NO_WEB_ENGINE: Windows, where it
// does not build with mingw) never starts it, and its chat opens in the user's browser.
#include <QCoro/QCoroTask>

namespace web_engine {

// Sets up the engine; call before the QGuiApplication is made.
void initialize();
bool initialized();
// Completes when a web view can be made; throws with the reason when it cannot.
QCoro::Task<void> ensureAvailable();

}  // namespace web_engine

namespace web_engine::seams {
// Lets a test drive a page's web-view flow without starting the engine.
void setInitialized(bool initialized);
}  // namespace web_engine::seams
