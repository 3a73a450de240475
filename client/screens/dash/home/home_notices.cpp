// The panel's notices on the home screen: the fetch, the carousel timer, the popups shown
// once per notice version, the notice sheet.
#include "screens/dash/home/home_page_state.h"

QStringList HomePageState::noticeTitles() const {
    QStringList titles;
    for (const auto& notice : m_notices) {
        const auto it = notice.find("title");
        titles << (it != notice.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()).trimmed()
                                                         : QString());
    }
    return titles;
}

// Not built yet: the notice fetch and its carousel timer.
QCoro::Task<void> HomePageState::fetchNotices() { co_return; }

// Not built yet: the popup notices.
QCoro::Task<void> HomePageState::maybeShowPopupNotices(std::vector<nlohmann::ordered_json>) { co_return; }

// Not built yet: the notice sheet.
QCoro::Task<void> HomePageState::showNoticeDetail(nlohmann::ordered_json) { co_return; }

// Not built yet: holding the carousel under the pointer.
void HomePageState::carouselHeld() {}

void HomePageState::carouselReleased() {}
