// Main of the engine's Windows test program. Wine hands no QT_* variable to a program, so
// what the tests need is set here; the engine needs no window system, so the application
// is a core one.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tovra-win-engine-tests"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
