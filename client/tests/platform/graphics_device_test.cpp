// A graphics device is a DRM card or render node, or the NVIDIA driver's own node; the rest
// of /dev (its control nodes, the DRM folder's links) is not one.
#include "platform/graphics_device.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(GraphicsDevice, ACardARenderNodeOrTheNvidiaNode) {
    struct Case {
        QStringList nodes;
        bool present;
    } cases[] = {
        {{}, false},
        {{"null", "tty0", "dri/"}, false},
        {{"dri/card0"}, true},
        {{"dri/renderD128"}, true},
        {{"dri/by-path/"}, false},
        {{"nvidia0"}, true},
        {{"nvidiactl", "nvidia-modeset"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nodes.join(QLatin1Char(' ')).toStdString());
        QTemporaryDir dev;
        ASSERT_TRUE(dev.isValid());
        for (const QString& node : c.nodes) {
            const QString path = dev.filePath(node);
            if (node.endsWith(QLatin1Char('/'))) {
                ASSERT_TRUE(QDir().mkpath(path));
                continue;
            }
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        EXPECT_EQ(graphics_device::presentUnder(dev.path().toStdString()), c.present);
    }
    EXPECT_FALSE(graphics_device::presentUnder("/no/such/folder"));
}

}  // namespace
