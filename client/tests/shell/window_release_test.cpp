// The window layer gives back what a hidden client does not need: a moment after a hide (or
// after the pages of a start at login are built) it lets the window and all it drew with go,
// never while the window is shown, and the next show puts the pages in a new window where the
// old one was and draws again. Pages of files it maps are not its to
// give back, and stay.
#include "platform/app_logger.h"
#include "shell/qt_window_manager.h"

#include <QFile>
#include <QPixmap>
#include <QPixmapCache>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryFile>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#endif

namespace {

QQuickItem* makeContent(QQmlEngine& engine) {
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nRectangle { width: 400; height: 300; color: \"teal\"; Text { text: \"x\" } }",
                      QUrl());
    return qobject_cast<QQuickItem*>(component.create());
}

int releases() {
    int n = 0;
    for (const auto& e : LogBuffer::instance().entries())
        n += e.message.contains(QStringLiteral("[App] hidden: released the window's caches")) ? 1 : 0;
    return n;
}

// A client started at login: its pages under the window layer, built without a window.
class WindowRelease : public ::testing::Test {
protected:
    void SetUp() override {
        LogBuffer::instance().clear();
        root.reset(makeContent(engine));
        ASSERT_NE(root, nullptr);
        windows.setContent(root.get());
    }
    void TearDown() override {
        if (root) root->setParentItem(nullptr);
    }

    // The pages built; the release follows once they settle.
    void settleStartAtLogin() {
        windows.requestFrame();
        ASSERT_TRUE(QTest::qWaitFor([] { return releases() == 1; }, 30000));
    }

    QQmlEngine engine;
    std::unique_ptr<QQuickItem> root;
    QtWindowManager windows;
};

TEST_F(WindowRelease, HiddenWindowsGiveBackTheirCachesAndShowAgain) {
    ASSERT_NO_FATAL_FAILURE(settleStartAtLogin());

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

    // Hidden for good: released once, the window gone and the pages kept without one.
    window->resize(500, 360);
    QTRY_COMPARE(window->size(), QSize(500, 360));
    windows.hide();
    EXPECT_TRUE(QTest::qWaitFor([] { return releases() == 2; }, 30000));
    QTest::qWait(500);
    EXPECT_EQ(releases(), 2);
    EXPECT_EQ(windows.window(), nullptr);
    EXPECT_EQ(root->window(), nullptr);
    EXPECT_NE(root->childItems().size(), 0);

    // The next show: a new window as large as the old one was, with the pages, drawn.
    windows.show();
    window = windows.window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->size(), QSize(500, 360));
    EXPECT_EQ(root->window(), window);
    EXPECT_EQ(root->size(), QSizeF(500, 360));
    EXPECT_FALSE(window->grabWindow().isNull());
}

// The pictures Qt keeps of icons drawn at a size (the window's own, at each of its sizes)
// outlive the window by minutes: they go with it.
TEST_F(WindowRelease, KeptPicturesGoWithTheWindow) {
    ASSERT_NO_FATAL_FAILURE(settleStartAtLogin());
    windows.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(windows.window()));
    QPixmap drawn(32, 32);
    drawn.fill(Qt::red);
    ASSERT_TRUE(QPixmapCache::insert(QStringLiteral("window_release_test"), drawn));
    drawn = QPixmap();

    windows.hide();
    ASSERT_TRUE(QTest::qWaitFor([] { return releases() == 2; }, 30000));
    QPixmap found;
    EXPECT_FALSE(QPixmapCache::find(QStringLiteral("window_release_test"), &found));
}

#if defined(Q_OS_LINUX)
// The resident kB of the mapping that starts at the address, from the process's own table.
long residentKb(const void* start) {
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly)) return -1;
    const QByteArray head = QByteArray::number(reinterpret_cast<quintptr>(start), 16) + '-';
    bool inside = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        if (line.startsWith(head)) inside = true;
        else if (inside && line.startsWith("Rss:")) return line.mid(4).trimmed().split(' ').constFirst().toLong();
    }
    return -1;
}

// Paging them out frees nothing (the file cache keeps them, and the system reclaims them by
// itself when it needs the room) and costs reading them in at the next show.
TEST_F(WindowRelease, PagesOfMappedFilesStayWhenHidden) {
    constexpr size_t kSize = 64 * 4096;
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    ASSERT_EQ(file.write(QByteArray(kSize, 'a')), qint64(kSize));
    ASSERT_TRUE(file.flush());
    auto* mapped = static_cast<const char*>(::mmap(nullptr, kSize, PROT_READ, MAP_PRIVATE, file.handle(), 0));
    ASSERT_NE(mapped, MAP_FAILED);
    long sum = 0;
    for (size_t i = 0; i < kSize; i += 4096) sum += mapped[i];
    EXPECT_GT(sum, 0);
    ASSERT_EQ(residentKb(mapped), long(kSize / 1024));

    ASSERT_NO_FATAL_FAILURE(settleStartAtLogin());
    EXPECT_EQ(residentKb(mapped), long(kSize / 1024));
    ::munmap(const_cast<char*>(mapped), kSize);
}
#endif

}  // namespace
