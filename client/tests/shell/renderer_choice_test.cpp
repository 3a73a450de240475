// The window draws in software on a desktop without a graphics device, and only there: a
// renderer the user chose stays, and so does the test platform's own.
#include "shell/app_setup.h"

#include <gtest/gtest.h>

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

}  // namespace
