/*
 * Gives callers a window layer at any time: the installed one, or an inert one whose tasks
 * complete at once, so that early calls need no null test.
 */
#include "platform/window_manager.h"

namespace window_manager {
namespace {

class NoWindow final : public WindowManager {
public:
    QCoro::Task<void> ensureInitialized() override { co_return; }
    QCoro::Task<void> waitUntilReadyToShow(WindowOptions) override { co_return; }
    void setMaximizable(bool) override {}
    void setResizable(bool) override {}
    void setPreventClose(bool) override {}
    void show() override {}
    void focus() override {}
    void hide() override {}
    void minimize() override {}
    void setSkipTaskbar(bool) override {}
    bool isVisible() const override { return false; }
    void requestFrame() override {}
    void destroy() override {}
};

WindowManager* g_manager = nullptr;

}  // namespace

WindowManager& manager() {
    static NoWindow none;
    return g_manager ? *g_manager : none;
}

// The pointer is borrowed: reset it to nullptr before the installed object is destroyed, or
// manager() returns a dangling reference.
void setManager(WindowManager* replacement) { g_manager = replacement; }

}  // namespace window_manager
