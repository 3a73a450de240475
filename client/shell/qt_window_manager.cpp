#include "shell/qt_window_manager.h"

#include "platform/app_logger.h"
#include "platform/process_memory.h"
#include "shell/back_keys.h"
#include "shell/theme.h"

#include <QEvent>
#include <QIcon>
#include <QPixmapCache>
#include <QQmlEngine>
#include <QScreen>
#include <QCoro/QCoroSignal>

namespace {
const app_logger::LogArea kLog("App");
// Long enough for the hide, or the pages built at a start at login, to settle.
constexpr int kReleaseDelayMs = 1500;
}  // namespace

QtWindowManager::QtWindowManager(QObject* parent) : QObject(parent) {
    m_release.setSingleShot(true);
    m_release.setInterval(kReleaseDelayMs);
    connect(&m_release, &QTimer::timeout, this, &QtWindowManager::releaseWhileHidden);
}

QtWindowManager::~QtWindowManager() {
    // The content belongs to the QML engine, not to the window.
    if (m_root) m_root->setParentItem(nullptr);
    delete m_window;
}

void QtWindowManager::setContent(QQuickItem* root) {
    m_root = root;
    if (m_root) emit contentSet();
}

QQuickWindow* QtWindowManager::ensureWindow() {
    if (m_window) return m_window;
    m_window = new QQuickWindow();
    // Made again on each show: a hidden window keeps no graphics context or scene graph.
    m_window->setPersistentGraphics(false);
    m_window->setPersistentSceneGraph(false);
    // The client's own icon (the one its tray shows), not the window manager's generic one.
    m_window->setIcon(QIcon(QString::fromLatin1(kWindowIcon)));
    m_window->setColor(Theme::instance().background());
    connect(&Theme::instance(), &Theme::colorsChanged, m_window,
            [w = m_window.data()] { w->setColor(Theme::instance().background()); });
    m_window->installEventFilter(this);
    if (m_root) {
        m_root->setParentItem(m_window->contentItem());
        auto fit = [this] {
            if (m_root && m_window) m_root->setSize(m_window->size());
        };
        connect(m_window, &QWindow::widthChanged, m_root, fit);
        connect(m_window, &QWindow::heightChanged, m_root, fit);
        m_window->resize(QSize(int(m_root->width()), int(m_root->height())));
        fit();
    }
    applyOptions();
    if (m_lastGeometry) {
        // Made again after a hide: where and as large as the user left it.
        m_window->setGeometry(*m_lastGeometry);
        m_window->setWindowStates(m_lastStates & ~Qt::WindowMinimized);
    }
    emit windowCreated(m_window);
    return m_window;
}

QCoro::Task<void> QtWindowManager::ensureInitialized() {
    if (!m_root) co_await qCoro(this, &QtWindowManager::contentSet);
}

QCoro::Task<void> QtWindowManager::waitUntilReadyToShow(window_manager::WindowOptions options) {
    m_options = std::move(options);
    m_haveOptions = true;
    if (m_root && m_options.size.isValid()) m_root->setSize(m_options.size);
    applyOptions();
    co_return;
}

void QtWindowManager::applyOptions() {
    if (!m_window || !m_haveOptions) return;
    m_window->setTitle(m_options.title);
    if (m_options.size.isValid()) m_window->resize(m_options.size);
    if (m_options.center) {
        if (QScreen* screen = m_window->screen()) {
            QRect frame(QPoint(), m_window->size());
            frame.moveCenter(screen->availableGeometry().center());
            m_window->setPosition(frame.topLeft());
        }
    }
    m_window->setFlag(Qt::WindowMaximizeButtonHint, m_maximizable);
    applyResizable();
}

void QtWindowManager::setMaximizable(bool on) {
    m_maximizable = on;
    if (m_window) m_window->setFlag(Qt::WindowMaximizeButtonHint, on);
}

void QtWindowManager::setResizable(bool on) {
    m_resizable = on;
    applyResizable();
}

void QtWindowManager::applyResizable() {
    if (!m_window) return;
    if (m_resizable) {
        m_window->setMinimumSize(QSize(0, 0));
        m_window->setMaximumSize(QSize((1 << 24) - 1, (1 << 24) - 1));
    } else {
        m_window->setMinimumSize(m_window->size());
        m_window->setMaximumSize(m_window->size());
    }
}

void QtWindowManager::show() {
    m_release.stop();
    QQuickWindow* w = ensureWindow();
    if (w->windowStates() & Qt::WindowMinimized) w->showNormal();
    else w->show();
}

void QtWindowManager::focus() {
    if (!m_window) return;
    m_window->raise();
    m_window->requestActivate();
}

void QtWindowManager::hide() {
    if (!m_window) return;
    m_window->hide();
    scheduleRelease();
}

void QtWindowManager::scheduleRelease() {
    if (!isVisible()) m_release.start();
}

void QtWindowManager::releaseWhileHidden() {
    if (isVisible()) return;
    if (m_window) {
        // The window goes, and with it all it drew with: its scene graph (which the software
        // renderer keeps across a hide), the pictures of its painted items, its glyph caches,
        // its backing store. The pages stay, and the next show puts them in a new window.
        m_lastGeometry = m_window->geometry();
        m_lastStates = m_window->windowStates();
        // Also the decoded images no item holds any more, which outlive the window.
        m_window->releaseResources();
        if (m_root) m_root->setParentItem(nullptr);
        delete m_window;
    }
    // The pictures Qt keeps of icons drawn at a size (the window's own icon, at each of its
    // sizes, among them): they outlive the window by minutes, and a show draws them again.
    QPixmapCache::clear();
    if (QQmlEngine* engine = m_root ? qmlEngine(m_root) : nullptr) {
        engine->trimComponentCache();
        engine->collectGarbage();
    }
    process_memory::releaseFreeHeap();
    const auto usage = process_memory::usageOfThisProcess();
    kLog.debug(QStringLiteral("hidden: released the window's caches, private memory %1 MB")
                   .arg(usage ? double(usage->privateBytes) / (1024.0 * 1024.0) : 0.0, 0, 'f', 1));
}

void QtWindowManager::minimize() {
    if (m_window) m_window->showMinimized();
}

// A desktop shows no taskbar entry for a hidden window; there is no portable hint for a
// visible window without one, so leaving the taskbar means hiding and coming back means show().
void QtWindowManager::setSkipTaskbar(bool skip) {
    if (skip) hide();
}

// The pages are items that exist and work without a window; a hidden client has nothing
// to draw.
void QtWindowManager::requestFrame() {
    if (m_window) m_window->requestUpdate();
    // A start at login has built its pages without a window; once they have settled, what
    // building them left behind goes.
    scheduleRelease();
}

void QtWindowManager::destroy() {
    if (!m_window) return;
    m_preventClose = false;
    m_window->close();
}

bool QtWindowManager::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && back_keys::handle(m_window, event)) return true;
    if (watched == m_window && event->type() == QEvent::Close && m_preventClose) {
        event->ignore();
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (closeRequested) closeRequested();
            },
            Qt::QueuedConnection);
        return true;
    }
    return QObject::eventFilter(watched, event);
}
