// The window layer gives back what a hidden client does not need: a moment after a hide (or
// after the pages of a start at login are built) it releases the window's caches, never while
// the window is shown, and the next show draws again.
#include "platform/app_logger.h"
#include "shell/qt_window_manager.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

int releases() {
    int n = 0;
    for (const auto& e : LogBuffer::instance().entries())
        n += e.message.contains(QStringLiteral("[App] hidden: released the window's caches")) ? 1 : 0;
    return n;
}

TEST(WindowRelease, HiddenWindowsGiveBackTheirCachesAndShowAgain) {
    LogBuffer::instance().clear();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nRectangle { width: 400; height: 300; color: \"teal\"; Text { text: \"x\" } }",
                      QUrl());
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_NE(root, nullptr);
    QtWindowManager windows;
    windows.setContent(root.get());

    // A start at login: pages built, no window; the release follows once they settle.
    windows.requestFrame();
    EXPECT_TRUE(QTest::qWaitFor([] { return releases() == 1; }, 5000));

    windows.show();
    QQuickWindow* window = windows.window();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->isPersistentSceneGraph());
    EXPECT_FALSE(window->isPersistentGraphics());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    // Hidden and shown again before the moment has passed: nothing is released.
    windows.hide();
    windows.show();
    QTest::qWait(2500);
    EXPECT_EQ(releases(), 1);

    // Hidden for good: released once, and the next show draws its frame.
    windows.hide();
    EXPECT_TRUE(QTest::qWaitFor([] { return releases() == 2; }, 5000));
    QTest::qWait(500);
    EXPECT_EQ(releases(), 2);
    windows.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_FALSE(window->grabWindow().isNull());
    root->setParentItem(nullptr);
}

}  // namespace
