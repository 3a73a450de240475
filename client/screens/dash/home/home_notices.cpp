// The panel's notices on the home screen: the fetch, the carousel timer, the popups shown
// once per notice version, the notice sheet.
#include "screens/dash/home/home_notices.h"

#include "connection/connection.h"
#include "panel/notices.h"
#include "screens/dash/home/home_notice_rules.h"
#include "screens/dash/home/home_page_state.h"
#include "screens/dash/home/home_sheet_args.h"

#include "platform/app_logger.h"
#include "services/preferences.h"
#include "services/request.h"
#include "shell/navigator.h"
#include "shell/sheet_presenter.h"

#include <chrono>

namespace {
const app_logger::LogArea kLog("Home");
}  // namespace

using connection_flow::detach;
using Json = nlohmann::ordered_json;

namespace {

constexpr std::chrono::seconds kCarouselInterval{4};
constexpr std::chrono::seconds kResumeDelay{3};
constexpr int kCarouselTurnMs = 400;
constexpr qsizetype kSeenKeysKept = 30;
const QString kSeenKey = QStringLiteral("popup_notices_seen");
const QString kPopupTag = QStringLiteral("弹窗");

QString memberText(const Json& notice, const char* key) {
    const auto it = notice.find(key);
    return it == notice.end() ? QString() : home_notice_rules::textOf(*it);
}

}  // namespace

namespace home_notice_rules {

QString textOf(const Json& value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_null()) return QString();
    return QString::fromStdString(value.dump());
}

bool isShown(const Json& notice) {
    const auto it = notice.find("show");
    if (it == notice.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    // A number equal to 1 (1 or 1.0); a text "1" is not a number.
    return it->is_number() && it->get<double>() == 1.0;
}

QStringList tagsOf(const Json& notice) {
    const auto it = notice.find("tags");
    if (it == notice.end()) return {};
    Json list;
    if (it->is_array()) {
        list = *it;
    } else if (it->is_string() && !it->get_ref<const std::string&>().empty()) {
        list = Json::parse(it->get_ref<const std::string&>(), nullptr, false);
    }
    QStringList tags;
    if (!list.is_array()) return tags;
    for (const Json& item : list) tags << textOf(item).trimmed();
    return tags;
}

QString popupKey(const Json& notice) {
    const auto present = [&](const char* key) {
        const auto it = notice.find(key);
        return it != notice.end() && !it->is_null();
    };
    const QString version = present("updated_at")   ? memberText(notice, "updated_at")
                            : present("created_at") ? memberText(notice, "created_at")
                                                    : QString();
    return memberText(notice, "id") + QLatin1Char(':') + version;
}

QStringList withSeen(QStringList seen, const QStringList& added) {
    seen += added;
    if (seen.size() > kSeenKeysKept) seen = seen.mid(seen.size() - kSeenKeysKept);
    return seen;
}

}  // namespace home_notice_rules

HomeNotices::HomeNotices(HomePageState* home) : QObject(home), m_home(home) {
    connect(home, &HomePageState::changed, this, &HomeNotices::changed);
}

void HomeNotices::resumeCarousel() {
    if (!m_carouselPaused) return;
    m_carouselPaused = false;
    m_home->rebuild();
}

void HomeNotices::pauseCarousel() {
    if (m_carouselPaused) return;
    m_carouselPaused = true;
    m_home->rebuild();
}

void HomeNotices::noticeTapped(int index) {
    if (index < 0 || index >= int(m_notices.size())) return;
    detach(showNoticeDetail(m_notices[size_t(index)]), "notice sheet");
}

void HomeNotices::setNoticeIndex(int index) {
    if (index == m_noticeIndex) return;
    m_noticeIndex = index;
    m_home->rebuild();
}

QStringList HomeNotices::noticeTitles() const {
    QStringList titles;
    for (const auto& notice : m_notices) titles << memberText(notice, "title").trimmed();
    return titles;
}

QCoro::Task<void> HomeNotices::fetchNotices() {
    // Offline the notices of the last fetch stay on screen.
    if (request::isOfflineMode()) co_return;
    QPointer<HomeNotices> self(this);
    try {
        const std::optional<Json> data = co_await panel::notices::fetch();
        if (!self) co_return;
        if (!data || !data->is_array()) co_return;
        std::vector<Json> visible;
        for (const Json& item : *data) {
            if (item.is_object() && home_notice_rules::isShown(item)) visible.push_back(item);
        }
        m_notices = std::move(visible);
        m_home->rebuild();
        detach(maybeShowPopupNotices(m_notices), "popup notices");

        if (m_noticeTimer) {
            m_noticeTimer->stop();
            m_noticeTimer->deleteLater();
            m_noticeTimer = nullptr;
        }
        if (m_notices.size() > 1) {
            m_noticeTimer = app_clock::clock().createTimer(this);
            connect(m_noticeTimer, &app_clock::Timer::timeout, this, [this] {
                // The timer keeps running while paused; only its turns are skipped.
                if (m_carouselPaused || m_notices.empty()) return;
                emit noticePageRequested((m_noticeIndex + 1) % int(m_notices.size()), kCarouselTurnMs);
            });
            m_noticeTimer->start(kCarouselInterval);
        }
    } catch (const std::exception& e) {
        kLog.debug(QStringLiteral("fetch notices failed: ") + app_logger::redact(QString::fromUtf8(e.what())));
    }
}

QCoro::Task<void> HomeNotices::maybeShowPopupNotices(std::vector<Json> notices) {
    if (m_showingPopups) co_return;
    QPointer<HomeNotices> self(this);
    const QStringList seen = Preferences::instance().getStringList(kSeenKey).value_or(QStringList());
    std::vector<Json> unseen;
    QStringList added;
    for (const Json& notice : notices) {
        if (!home_notice_rules::tagsOf(notice).contains(kPopupTag)) continue;
        const QString key = home_notice_rules::popupKey(notice);
        if (seen.contains(key)) continue;
        unseen.push_back(notice);
        added << key;
    }
    if (unseen.empty()) co_return;
    // Recorded before anything shows: a popup the user never closes is not shown again.
    Preferences::instance().setStringList(kSeenKey, home_notice_rules::withSeen(seen, added));

    m_showingPopups = true;
    try {
        for (const Json& notice : unseen) {
            if (!self) co_return;
            co_await showNoticeDetail(notice);
        }
    } catch (...) {
        if (self) m_showingPopups = false;
        throw;
    }
    if (self) m_showingPopups = false;
}

QCoro::Task<void> HomeNotices::showNoticeDetail(Json notice) {
    auto* args =
        new HomeNoticeSheetArgs(memberText(notice, "title").trimmed(), memberText(notice, "content").trimmed());
    co_await SheetPresenter::instance().present(Sheet::NoticeDetail, args);
}

void HomeNotices::carouselHeld() { pauseCarousel(); }

void HomeNotices::carouselReleased() {
    // Each release lets go 3 s after it was asked for, whatever came in between.
    QPointer<HomeNotices> self(this);
    detach(
        [](QPointer<HomeNotices> state) -> QCoro::Task<void> {
            co_await app_clock::sleep(kResumeDelay);
            if (state) state->resumeCarousel();
        }(self),
        "carousel resume");
}
