// The window draws in software on a desktop without a graphics device, and only there: a
// renderer the user chose stays, and so does the test platform's own. Text draws as the
// font's own glyphs with every renderer, as the software one draws it.
#include "platform/graphics_device.h"
#include "shell/app_setup.h"
#include "support/temp_app_dir.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(RendererChoice, SoftwareOnADesktopWithoutAGraphicsDevice) {
    struct Case {
        bool chosen;
        const char* platform;
        bool device;
        bool software;
    } cases[] = {
        {false, "xcb", false, true},        {false, "wayland", false, true},  {false, "wayland-egl", false, true},
        {false, "xcb", true, false},        {false, "wayland", true, false},  {true, "xcb", false, false},
        {false, "offscreen", false, false}, {false, "minimal", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app_setup::drawsInSoftware(c.chosen, QString::fromLatin1(c.platform), c.device), c.software)
            << c.platform << " chosen " << c.chosen << " device " << c.device;
    }
}

// Without a graphics device the window draws on the GUI thread; a loop the user named stays.
TEST(RendererChoice, RenderLoopOfAPreparedProcess) {
    const TempAppDir dir;
    const char* expected[] = {graphics_device::present() ? "" : "basic", "threaded"};
    for (const char* named : {"", "threaded"}) {
        if (*named) qputenv("QSG_RENDER_LOOP", named);
        else qunsetenv("QSG_RENDER_LOOP");
        app_setup::prepareProcess({});
        EXPECT_EQ(qgetenv("QSG_RENDER_LOOP"), QByteArray(expected[*named ? 1 : 0])) << "named: " << named;
    }
    qunsetenv("QSG_RENDER_LOOP");
}

TEST(RendererChoice, TextOfAPreparedProcessDrawsTheFontsOwnGlyphs) {
    const TempAppDir dir;
    app_setup::prepareProcess({});
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(
        "import QtQuick\n"
        "Text { readonly property int nativeGlyphs: Text.NativeRendering; text: \"Connected\" }",
        QUrl());
    const std::unique_ptr<QObject> text(component.create());
    ASSERT_NE(text, nullptr) << component.errorString().toStdString();
    EXPECT_EQ(text->property("renderType").toInt(), text->property("nativeGlyphs").toInt());
}

}  // namespace
