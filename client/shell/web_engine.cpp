#include "shell/web_engine.h"

#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <stdexcept>

namespace {
bool g_initialized = false;
}

namespace web_engine {

void initialize() {
    QtWebEngineQuick::initialize();
    g_initialized = true;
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
