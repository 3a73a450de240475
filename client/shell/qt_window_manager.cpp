#include "shell/qt_window_manager.h"

#include <QCoro/QCoroSignal>
#include <QEvent>
#include <QScreen>

QtWindowManager::QtWindowManager(QObject* parent) : QObject(parent) {}

void QtWindowManager::attach(QWindow* window) {
    if (m_window) m_window->removeEventFilter(this);
    m_window = window;
    if (m_window) {
        m_window->installEventFilter(this);
        emit attached();
    }
}

QCoro::Task<void> QtWindowManager::ensureInitialized() {
    if (!m_window) co_await qCoro(this, &QtWindowManager::attached);
}

QCoro::Task<void> QtWindowManager::waitUntilReadyToShow(window_manager::WindowOptions options) {
    if (!m_window) co_return;
    m_window->setTitle(options.title);
    if (options.size.isValid()) m_window->resize(options.size);
    if (options.center) {
        if (QScreen* screen = m_window->screen()) {
            QRect frame(QPoint(), m_window->size());
            frame.moveCenter(screen->availableGeometry().center());
            m_window->setPosition(frame.topLeft());
        }
    }
    co_return;
}

void QtWindowManager::setMaximizable(bool on) {
    if (m_window) m_window->setFlag(Qt::WindowMaximizeButtonHint, on);
}

void QtWindowManager::setResizable(bool on) {
    if (!m_window) return;
    if (on) {
        m_window->setMinimumSize(QSize(0, 0));
        m_window->setMaximumSize(QSize((1 << 24) - 1, (1 << 24) - 1));
    } else {
        m_window->setMinimumSize(m_window->size());
        m_window->setMaximumSize(m_window->size());
    }
}

void QtWindowManager::show() {
    if (!m_window) return;
    if (m_window->windowStates() & Qt::WindowMinimized) m_window->showNormal();
    else m_window->show();
}

void QtWindowManager::focus() {
    if (!m_window) return;
    m_window->raise();
    m_window->requestActivate();
}

void QtWindowManager::hide() {
    if (m_window) m_window->hide();
}

void QtWindowManager::minimize() {
    if (m_window) m_window->showMinimized();
}

// A desktop shows no taskbar entry for a hidden window; there is no portable hint for a
// visible window without one, so leaving the taskbar means hiding and coming back means show().
void QtWindowManager::setSkipTaskbar(bool skip) {
    if (skip) hide();
}

void QtWindowManager::requestFrame() {
    if (m_window) m_window->requestUpdate();
}

void QtWindowManager::destroy() {
    if (!m_window) return;
    m_preventClose = false;
    m_window->close();
}

bool QtWindowManager::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::Close && m_preventClose) {
        event->ignore();
        if (closeRequested) QMetaObject::invokeMethod(this, [this] { if (closeRequested) closeRequested(); }, Qt::QueuedConnection);
        return true;
    }
    return QObject::eventFilter(watched, event);
}
