// The functional tests' program: the client's application object offscreen (without the
// support chat's browser engine, which the flows do not open). With TOVRA_FT_CHILD_DIR set it
// is the client itself, for the tests that kill it.
#include "functional/client_fixture.h"
#include "shell/direct_http.h"
#include "support/small_file_system.h"

#include <QApplication>
#include <QStandardPaths>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(TovraPlugin)

int main(int argc, char** argv) {
    // While there is one thread: the small file systems of the full-disk cases are mounted
    // here, out of everybody else's sight.
    test_support::enterPrivateMounts();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    direct_http::install();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // Keeps every run away from the real user folders.
    QStandardPaths::setTestModeEnabled(true);
    if (qEnvironmentVariableIsSet("TOVRA_FT_CHILD_DIR")) return functional::runChildClient(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
