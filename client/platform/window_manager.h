#pragma once
// The client's window as the desktop sees it: size, place, title, visibility, focus, the
// taskbar entry and the close button. The application installs the layer for its window;
// tests install a recording one.
#include <QSize>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

namespace window_manager {

struct WindowOptions {
    QSize size;
    bool center = true;
    QString title;
};

class WindowManager {
public:
    virtual ~WindowManager() = default;
    // Completes once the window exists.
    virtual QCoro::Task<void> ensureInitialized() = 0;
    // Applies the options and completes when the window can be shown.
    virtual QCoro::Task<void> waitUntilReadyToShow(WindowOptions options) = 0;
    virtual void setMaximizable(bool on) = 0;
    virtual void setResizable(bool on) = 0;
    // While on, the close button does not close: closeRequested() runs instead.
    virtual void setPreventClose(bool on) = 0;
    virtual void show() = 0;
    virtual void focus() = 0;
    virtual void hide() = 0;
    virtual void minimize() = 0;
    virtual void setSkipTaskbar(bool skip) = 0;
    virtual bool isVisible() const = 0;
    // Produces a frame although the window is hidden.
    virtual void requestFrame() = 0;
    // Closes the window for good; the process ends with it.
    virtual void destroy() = 0;

    // Set by the start-up: an intercepted press of the close button.
    std::function<void()> closeRequested;
};

// The installed layer (one that knows no window and does nothing until one is installed).
WindowManager& manager();
void setManager(WindowManager* replacement);

}  // namespace window_manager
