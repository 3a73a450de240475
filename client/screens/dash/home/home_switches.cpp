// The connect card's two switches: taps reach the connection's flows while a core runs.
#include "screens/dash/home/home_switches.h"

#include "connection/connection.h"
#include "screens/dash/home/home_page_state.h"

using connection_flow::detach;

HomeSwitches::HomeSwitches(HomePageState* home) : QObject(home), m_connection(home->connection()) {
    connect(home, &HomePageState::changed, this, &HomeSwitches::changed);
}

void HomeSwitches::systemProxyTapped() {
    if (m_connection.connected()) detach(m_connection.toggleHttpProxy(), "system proxy switch");
}

void HomeSwitches::enhancedModeTapped() {
    if (m_connection.connected()) detach(m_connection.toggleTunMode(), "enhanced mode switch");
}

bool HomeSwitches::systemProxy() const { return m_connection.systemProxy(); }
bool HomeSwitches::tunEnabled() const { return m_connection.tunEnabled(); }
bool HomeSwitches::tunToggling() const { return m_connection.tunToggling(); }
