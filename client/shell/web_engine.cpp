#include "shell/web_engine.h"

#if !defined(TOVRA_NO_WEB_ENGINE)
#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#endif

#include <stdexcept>

namespace {
bool g_initialized = false;
}

namespace web_engine {

void initialize() {
#if !defined(TOVRA_NO_WEB_ENGINE)
    QtWebEngineQuick::initialize();
    g_initialized = true;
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
