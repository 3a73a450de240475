#pragma once
// The real window for view tests that drive it by keys, clicks and the mouse: the client's
// root in a window made by the client's own window manager (its event filter included), at
// the default size, in the locale and theme a test chooses; and what such tests look for in
// it.
#include "services/i18n.h"
#include "services/theme_prefs.h"
#include "shell/navigator.h"
#include "shell/qt_window_manager.h"
#include "shell/sheet_presenter.h"
#include "support/manual_clock.h"
#include "support/panel_fixture.h"
#include "support/view_items.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

class WindowFixture : public PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        m_locale = i18n::Translator::instance().locale();
        m_theme = ThemePrefs::themeNotifier().value();
        QQuickItem* root = view_items::loadRoot(m_engine, m_core);
        ASSERT_NE(root, nullptr);
        m_windows.setContent(root);
        m_window = m_windows.ensureWindow();
        m_window->show();
        m_window->requestActivate();
    }
    void TearDown() override {
        SheetPresenter::instance().dismissAll();
        Navigator::instance().replaceAll(Route::Loading);
        settle();
        i18n::Translator::instance().setLocale(m_locale);
        ThemePrefs::themeNotifier().setValue(m_theme);
        PanelFixture::TearDown();
    }

    static void settle() {
        for (int i = 0; i < 10; ++i) ManualClock::settle();
    }
    // Sheet and page animations run on the scene graph's own time.
    static void animate() {
        QTest::qWait(400);
        settle();
    }

    // A page opened over the dashboard, as its settings row opens it.
    static void openPage(Route::Id route, QObject* args = nullptr) {
        Navigator::instance().replaceAll(Route::Dashboard);
        Navigator::instance().push(route, args);
        animate();
    }

    QQuickItem* named(const QString& name) const { return view_items::named(m_window->contentItem(), name); }
    QQuickItem* named(const char* name) const { return named(QString::fromLatin1(name)); }
    // The first shown item whose QML type begins with `qmlType`.
    QQuickItem* ofType(const char* qmlType) const {
        return view_items::find(m_window->contentItem(), [&](QQuickItem* i) {
            return QString::fromLatin1(i->metaObject()->className()).startsWith(QLatin1String(qmlType));
        });
    }
    template <typename State>
    State* state() const {
        return view_items::state<State>(m_window->contentItem());
    }
    static QRectF sceneRect(const QQuickItem* item) { return view_items::sceneRect(item); }

    // Whether the whole item lies inside the window.
    bool inWindow(const QQuickItem* item) const {
        const QRectF at = sceneRect(item);
        return at.top() >= 0 && at.left() >= 0 && at.bottom() <= m_window->height() + 0.5 &&
               at.right() <= m_window->width() + 0.5;
    }

    void click(QQuickItem* target) {
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(m_window, Qt::LeftButton, {}, sceneRect(target).center().toPoint());
        settle();
    }
    void key(int key) {
        QTest::keyClick(m_window, Qt::Key(key));
        settle();
    }
    // Key by key, as typed (QTest's string typing exists for widgets only).
    void typeText(const char* text) {
        for (const char* c = text; *c; ++c) QTest::keyClick(m_window, *c);
        settle();
    }

    QString m_locale;
    ThemeMode m_theme = ThemeMode::system;
    SingboxService m_core;
    QQmlApplicationEngine m_engine;
    QtWindowManager m_windows;
    QQuickWindow* m_window = nullptr;
};
