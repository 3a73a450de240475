#pragma once
// The window layer over the application's Qt Quick window.
#include "platform/window_manager.h"

#include <QObject>
#include <QPointer>
#include <QWindow>

class QtWindowManager final : public QObject, public window_manager::WindowManager {
    Q_OBJECT

public:
    explicit QtWindowManager(QObject* parent = nullptr);
    // The window the layer acts on; ensureInitialized() waits for it.
    void attach(QWindow* window);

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
    void attached();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWindow> m_window;
    bool m_preventClose = false;
};
