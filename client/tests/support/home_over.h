#pragma once
// A home state over a connection of its own, for cases that need a fresh one each time: the
// connection goes with the screen (a session keeps its own for its whole life). It is open,
// loading, and the case drives the fetches itself.
#include "connection/connection.h"
#include "screens/dash/home/home_page_state.h"
#include "support/connection_probe.h"

#include <memory>

namespace test_support {

inline std::unique_ptr<HomePageState> homeOver(SingboxService& core, QObject* parent = nullptr) {
    auto* connection = new Connection(core, parent);
    ConnectionProbe::opened(*connection);
    auto home = std::make_unique<HomePageState>(*connection, parent);
    connection->setParent(home.get());
    return home;
}

}  // namespace test_support
