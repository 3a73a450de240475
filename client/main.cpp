#include "connection/update_checker.h"
#include "platform/process_end.h"
#include "screens/update/update_sheet.h"
#include "services/preferences.h"
#include "shell/client_session.h"
#include "shell/crisp_helper.h"
#include "shell/direct_http.h"
#include "shell/exit_signals.h"
#include "shell/single_instance.h"
#include "shell/web_engine.h"

#include <QApplication>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(TovraPlugin)

namespace {

int run(int argc, char* argv[]) {
    direct_http::install();
    // The support chat's browser engine must exist before the application object. It costs
    // most of the client's start-up and memory, so a build without a chat site (whose chat
    // entries are hidden) never starts it.
    if (CrispHelper::isEnabled()) web_engine::initialize();
    // Widgets, for the tray's menu.
    QApplication app(argc, argv);
    // The window hides instead of closing; only the exit paths end the client.
    QApplication::setQuitOnLastWindowClosed(false);
    // The update checker's offers open the update sheet.
    UpdateChecker::setSheetPresenter(&UpdateSheetState::present);
    ClientSession client;
    if (!client.start(QCoreApplication::arguments())) {
        if (client.handedOver()) return 0;
        single_instance::tellRefusal(client.refusal());
        return 1;
    }
    // Qt may end the loop without the client asking: the clean exit still runs to its end.
    return exit_signals::afterEventLoop(app.exec());
}

}  // namespace

int main(int argc, char* argv[]) {
    const int code = run(argc, argv);
    // What the session's teardown changed last reaches the disk before the process ends.
    Preferences::instance().waitForWrites();
    return process_end::afterMain(code);
}
