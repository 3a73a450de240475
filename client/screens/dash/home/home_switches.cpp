// The two routing switches of the connect card and the tray: the system proxy and enhanced
// mode, with the offer to install the privileged service.
#include "screens/dash/home/home_page_state.h"

// Not built yet: the system-proxy switch.
QCoro::Task<void> HomePageState::toggleHttpProxy() { co_return; }

// Not built yet: the enhanced-mode switch.
QCoro::Task<void> HomePageState::toggleTunMode() { co_return; }

// Not built yet: the service offer.
QCoro::Task<bool> HomePageState::promptInstallDaemonIfNeeded() { co_return false; }
