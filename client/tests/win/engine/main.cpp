// Main of the engine's Windows test program. Wine hands no QT_* variable to a program, so
// what the tests need is set here; the engine needs no window system, so the application
// is a core one.
#include "session_end_child.h"

#include "platform/process_end.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

namespace {

int run(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tovra-win-engine-tests"));
    // The real core is one self-contained program; the stand-in needs the Qt DLLs beside
    // this program, also where the engine copies it (the support folder), so the DLL search
    // path of every core started from here names this folder.
    qputenv("PATH",
            QDir::toNativeSeparators(QCoreApplication::applicationDirPath()).toLocal8Bit() + ';' + qgetenv("PATH"));
    if (argc == 3 && QByteArray(argv[1]) == "--session-end-child")
        return runSessionEndChild(QString::fromLocal8Bit(argv[2]));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace

int main(int argc, char** argv) { return process_end::afterMain(run(argc, argv)); }
