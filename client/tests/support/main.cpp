// Shared main of the client tests: an offscreen Qt application, so networking, timers and
// coroutines run on a real event loop.
#include "platform/process_end.h"
#include "support/recording_opener.h"
#ifndef _WIN32
#include "support/small_file_system.h"
#endif

#include <QApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// Installed again before each test, so a test that put back the system's opener (or left
// one of its own) cannot let the next one start a browser.
class RecordingOpenerListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { test_support::installRecordingOpener(); }
};

int run(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Widgets (the tray's menu) need the widget application the client itself runs.
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tovra-tests"));
    // Keeps every test away from the real user folders.
    QStandardPaths::setTestModeEnabled(true);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new RecordingOpenerListener);
    test_support::installRecordingOpener();
    return RUN_ALL_TESTS();
}

}  // namespace

int main(int argc, char** argv) {
    // While there is one thread: the small file systems of the full-disk cases are mounted
    // here, out of everybody else's sight. The Windows test programs have no such cases.
#ifndef _WIN32
    test_support::enterPrivateMounts();
#endif
    return process_end::afterMain(run(argc, argv));
}
