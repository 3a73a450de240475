// Offline mode on the home screen: the snapshot, the reconnect attempts and their timer, the
// expired sign-in found on the way back.
#include "screens/dash/home/home_page_state.h"

// Not built yet: filling the screen from the offline snapshot.
QCoro::Task<void> HomePageState::applyOfflineSnapshot() { co_return; }

// Not built yet: one attempt to leave offline mode.
QCoro::Task<void> HomePageState::tryReconnect(bool) { co_return; }

// Not built yet: the 60 s reconnect timer.
void HomePageState::startReconnectTimer() {}

void HomePageState::stopReconnectTimer() {}

// Not built yet: signing out after a reconnect found the sign-in expired.
QCoro::Task<void> HomePageState::onSessionExpired() { co_return; }

// Not built yet: the offline sheet.
QCoro::Task<void> HomePageState::showOfflineSheet() { co_return; }
