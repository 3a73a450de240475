#include "screens/dash/dashboard.h"

#include "shell/navigator.h"

DashboardScreenState::DashboardScreenState(QObject* parent) : QObject(parent) {
    // A page over the dashboard sends the user to the plans (an empty order list).
    connect(&Navigator::instance(), &Navigator::plansRequested, this, &DashboardScreenState::showPurchase);
}

void DashboardScreenState::setHome(HomePageState* home) {
    if (m_home == home) return;
    if (m_home) disconnect(m_home, nullptr, this, nullptr);
    m_home = home;
    if (m_home) connect(m_home, &HomePageState::buyRequested, this, &DashboardScreenState::showPurchase);
    emit homeChanged();
}

void DashboardScreenState::selectTab(int index) {
    if (index < 0 || index >= kTabCount || index == m_tabIndex) return;
    if (index != 0) {
        // The notice carousel does not advance while the home tab is hidden.
        if (m_home) m_home->notices()->pauseCarousel();
    } else if (m_home) {
        m_home->refresh();
        m_home->notices()->resumeCarousel();
    }
    if (index == 2) emit settingsSelected();
    m_tabIndex = index;
    emit tabIndexChanged();
}

void DashboardScreenState::showPurchase() {
    if (m_tabIndex == 1) return;
    m_tabIndex = 1;
    emit tabIndexChanged();
}
