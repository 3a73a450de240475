#include "shell/web_engine.h"

#include <QLibrary>

#include <cstdio>
#include <stdexcept>

namespace {
bool g_initialized = false;
}

namespace web_engine {

void initialize() {
#if !defined(TOVRA_NO_WEB_ENGINE)
    // The engine is loaded, not linked: its library sets up a shared OpenGL context for the
    // whole process as soon as it is loaded (tens of MB and a good part of the start-up), so
    // a client that never shows the chat must never have it in the process. Loaded before
    // the application object, it prepares that context exactly as its own initialisation
    // call would; the chat's view then finds it when it is opened.
    QLibrary engine(QStringLiteral(TOVRA_WEBENGINE_LIBRARY));
    g_initialized = engine.load();
    if (!g_initialized) {
        std::fprintf(stderr, "[WebEngine] cannot load the browser engine: %s\n",
                     engine.errorString().toLocal8Bit().constData());
    }
#endif
}

bool initialized() { return g_initialized; }

QCoro::Task<void> ensureAvailable() {
    if (!g_initialized) throw std::runtime_error("The embedded browser was not started in this process");
    co_return;
}

}  // namespace web_engine

namespace web_engine::seams {
void setInitialized(bool initialized) { g_initialized = initialized; }
}  // namespace web_engine::seams
