// bin/tovra-panel: the panel simulator as a program, for the run command and for curl.
#include "models/json_text.h"
#include "panel/panel_simulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <nlohmann/json.hpp>

#include <cstdio>

// Turns the command line into a configured panel simulator and then serves it from the Qt event
// loop. Each option is checked in turn, and a bad value prints a line to stderr and returns 2,
// while a failure to listen returns 1. The simulator is built for the chosen flavour, and the
// remaining options edit its state directly. All of those edits come before it starts listening,
// so the first request already meets the final state.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tovra-panel"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Panel simulator on 127.0.0.1"));
    parser.addHelpOption();
    QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("Port to listen on (default 17880)."),
                               QStringLiteral("N"), QStringLiteral("17880"));
    QCommandLineOption flavourOpt(QStringLiteral("flavour"),
                                  QStringLiteral("Reply style: V2Board, XBoard or XiaoV2Board (default V2Board)."),
                                  QStringLiteral("V"), QStringLiteral("V2Board"));
    QCommandLineOption subscriptionOpt(
        QStringLiteral("subscription"),
        QStringLiteral("State of the demo account's subscription: active, no-plan, expired, used-up, reset-day, "
                       "cheap or free (default: as seeded)."),
        QStringLiteral("S"));
    QCommandLineOption guestOpt(
        QStringLiteral("guest"),
        QStringLiteral("Sets one public setting of guest/comm/config, value as JSON, e.g. is_email_verify=1 or "
                       "email_whitelist_suffix=[\"tovra.test\"] (repeatable)."),
        QStringLiteral("key=value"));
    QCommandLineOption foreignOpt(
        QStringLiteral("foreign-links"),
        QStringLiteral("Serves the subscription in the link forms other services write (escaped Base64, form-encoded "
                       "names, port hopping, HTTP upgrade, transports and protocols the client does not build)."));
    parser.addOption(portOpt);
    parser.addOption(foreignOpt);
    parser.addOption(flavourOpt);
    parser.addOption(subscriptionOpt);
    parser.addOption(guestOpt);
    // Prints the help or an unknown-option error and ends the process itself, so the code below
    // only sees options that parsed.
    parser.process(app);

    bool portOk = false;
    const uint port = parser.value(portOpt).toUInt(&portOk);
    // toUInt accepts the full unsigned range, so 70000 parses and only the second test stops it;
    // without it the quint16 cast at start would wrap it to 4464.
    if (!portOk || port > 65535) {
        std::fprintf(stderr, "tovra-panel: bad --port %s\n", qPrintable(parser.value(portOpt)));
        return 2;
    }
    const auto flavour = testbed::flavourFromName(parser.value(flavourOpt));
    if (!flavour) {
        std::fprintf(stderr, "tovra-panel: unknown --flavour %s (V2Board, XBoard, XiaoV2Board)\n",
                     qPrintable(parser.value(flavourOpt)));
        return 2;
    }

    std::optional<testbed::SubscriptionState> subscription;
    // The option has no default value, so leaving it out keeps the seeded state.
    if (parser.isSet(subscriptionOpt)) {
        subscription = testbed::subscriptionStateFromName(parser.value(subscriptionOpt));
        if (!subscription) {
            std::fprintf(stderr, "tovra-panel: unknown --subscription %s\n", qPrintable(parser.value(subscriptionOpt)));
            return 2;
        }
    }

    testbed::PanelSimulator sim(*flavour);
    if (subscription) {
        // Changes the first user only, and front() needs the simulator to hold at least one user
        // by now.
        testbed::applySubscriptionState(sim.state(), sim.state().users.front(), *subscription,
                                        QDateTime::currentSecsSinceEpoch());
    }
    if (parser.isSet(foreignOpt))
        sim.state().subscriptionLinks = testbed::foreignSubscriptionLinks(sim.state().users.front());
    for (const QString& setting : parser.values(guestOpt)) {
        const qsizetype eq = setting.indexOf(QLatin1Char('='));
        // Refuses both a missing "=" (-1) and an empty key (0). The split is at the first "=", so
        // a value may contain more of them.
        if (eq <= 0) {
            std::fprintf(stderr, "tovra-panel: bad --guest %s (key=value)\n", qPrintable(setting));
            return 2;
        }
        const std::string value = setting.mid(eq + 1).toStdString();
        auto parsed = json_text::parseOrDiscarded(value);
        // Text that is not JSON is kept as a plain string: is_email_verify=1 stores the number 1,
        // while a bare word stores that word. A repeated key keeps its last value.
        sim.state().guestConfig[setting.left(eq).toStdString()] =
            parsed.is_discarded() ? nlohmann::ordered_json(value) : parsed;
    }
    if (!sim.start(quint16(port))) {
        std::fprintf(stderr, "tovra-panel: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    std::printf("tovra-panel: %s panel on %s (demo account %s / %s)\n", qPrintable(testbed::flavourName(*flavour)),
                qPrintable(sim.baseUrl()), testbed::PanelSimulator::kDemoEmail, testbed::PanelSimulator::kDemoPassword);
    // Piped output is usually block-buffered and exec() does not return while serving, so a reader
    // waiting for this line needs the flush.
    std::fflush(stdout);
    return app.exec();
}
