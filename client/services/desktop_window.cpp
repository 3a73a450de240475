/*
 * Readies the window in order: the manager initialises, the options apply, then maximising,
 * resizing and plain closing are switched off before the window is shown on request.
 */
#include "services/desktop_window.h"

#include "platform/window_manager.h"

namespace desktop_window {

QCoro::Task<void> setupDesktopWindow(QString title, bool show) {
    window_manager::WindowManager& w = window_manager::manager();
    co_await w.ensureInitialized();
    const window_manager::WindowOptions options{QSize(kWidth, kHeight), true, title};
    co_await w.waitUntilReadyToShow(options);
    w.setMaximizable(false);
    w.setResizable(false);
    w.setPreventClose(true);
    if (show) {
        w.show();
        w.focus();
    }
}

}  // namespace desktop_window
