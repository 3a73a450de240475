#pragma once
// A signed-in session over a connection of its own, with the shell's navigation following it
// and a home screen over it: what the client has after a sign-in. The sign-in opens the
// connection for real (the stray-core check, then the fetch).
#include "connection/connection.h"
#include "connection/session.h"
#include "screens/dash/home/home_page_state.h"
#include "shell/session_routes.h"

#include <memory>

namespace test_support {

struct SessionHome {
    explicit SessionHome(SingboxService& core, QObject* parent = nullptr)
        : connection(std::make_unique<Connection>(core)),
          session(*connection),
          routes(session),
          home(std::make_unique<HomePageState>(*connection, parent)) {
        session.resume();
        home->initState();
    }

    // Gone in this order: the screen, the navigation's link, the session, the connection.
    std::unique_ptr<Connection> connection;
    Session session;
    SessionRoutes routes;
    std::unique_ptr<HomePageState> home;
};

}  // namespace test_support
