// The service stand-in as a program: writes service.conf into the folder named by
// TOVRA_STANDIN_SERVICE_DIR and serves until it is ended.
#include "service/service_standin.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString dir = qEnvironmentVariable(testbed::ServiceStandIn::kConfDirVariable);
    if (dir.isEmpty()) {
        std::fprintf(stderr, "%s is not set\n", testbed::ServiceStandIn::kConfDirVariable);
        return 2;
    }
    testbed::ServiceStandIn service(dir);
    if (argc > 1) service.coreProgram = QString::fromLocal8Bit(argv[1]);
    if (!service.start()) {
        std::fprintf(stderr, "cannot listen or write service.conf\n");
        return 1;
    }
    std::printf("listening on 127.0.0.1:%u\n", service.port());
    std::fflush(stdout);
    return app.exec();
}
