#pragma once
// The window layer over the application's Qt Quick content. The window itself is made on
// first show: a client started at login that stays in the tray builds its pages without a
// window, and so without a graphics context.
// A client in the tray holds only what it needs hidden: the scene graph and its graphics
// context go with each hide (neither is kept across it) and are made again for the next
// show, and a moment after the window went out of sight (or, at a start at login, once the
// pages are built) what the hidden client has left over is freed: the window itself (its
// scene graph, backing store and caches; the pages stay and go into a new window at the
// same place at the next show), the pictures Qt keeps of icons it drew (the window's own
// among them), compiled components no page uses, the script engine's garbage and the heap
// the allocator keeps free. Pages of the libraries and fonts it mapped stay: the system takes
// those back by itself when it needs the memory, and a show would only read them in again.
#include "platform/window_manager.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <optional>

class QtWindowManager final : public QObject, public window_manager::WindowManager {
    Q_OBJECT

public:
    // The window's icon: the client's own, shipped in the binary.
    static constexpr const char* kWindowIcon = ":/assets/tray_icon.ico";

    explicit QtWindowManager(QObject* parent = nullptr);
    ~QtWindowManager() override;
    // The root item the window shows; ensureInitialized() waits for it.
    void setContent(QQuickItem* root);
    QQuickItem* content() const { return m_root; }
    // The window, made now if it does not exist yet.
    QQuickWindow* ensureWindow();
    // The window while it exists: made at a show, gone a moment after a hide.
    QQuickWindow* window() const { return m_window; }

    QCoro::Task<void> ensureInitialized() override;
    QCoro::Task<void> waitUntilReadyToShow(window_manager::WindowOptions options) override;
    void setMaximizable(bool on) override;
    void setResizable(bool on) override;
    void setPreventClose(bool on) override { m_preventClose = on; }
    void show() override;
    void focus() override;
    void hide() override;
    void minimize() override;
    void setSkipTaskbar(bool skip) override;
    bool isVisible() const override { return m_window && m_window->isVisible(); }
    void requestFrame() override;
    void destroy() override;

signals:
    void contentSet();
    void windowCreated(QQuickWindow* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyOptions();
    // Hands back what the hidden client does not need; nothing while the window is shown.
    void releaseWhileHidden();
    void scheduleRelease();
    void applyResizable();

    QPointer<QQuickItem> m_root;
    QPointer<QQuickWindow> m_window;
    // Where the window was when it was let go while hidden, for the one made at the next show.
    std::optional<QRect> m_lastGeometry;
    Qt::WindowStates m_lastStates;
    window_manager::WindowOptions m_options;
    bool m_haveOptions = false;
    bool m_maximizable = true;
    bool m_resizable = true;
    bool m_preventClose = false;
    QTimer m_release;
};
