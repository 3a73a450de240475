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

namespace {

constexpr std::chrono::seconds kCarouselInterval{4};
constexpr std::chrono::seconds kResumeDelay{3};
constexpr int kCarouselTurnMs = 400;
constexpr qsizetype kSeenKeysKept = 30;
const QString kSeenKey = QStringLiteral("popup_notices_seen");
const QString kPopupTag = QStringLiteral("弹窗");

}  // namespace

namespace home_notice_rules {

// The oldest keys are dropped from the front: 29 seen and 3 added make 32, and mid(2) leaves the
// last 30. Duplicates are not removed here; the caller adds only keys it did not find in the list.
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
    // The change goes out through the home state, whose changed() comes back as this object's own,
    // so views bound to either are told.
    m_home->rebuild();
}

void HomeNotices::pauseCarousel() {
    if (m_carouselPaused) return;
    m_carouselPaused = true;
    m_home->rebuild();
}

void HomeNotices::noticeTapped(int index) {
    // The index comes from the view, so one outside the current list is ignored.
    if (index < 0 || index >= int(m_notices.size())) return;
    detach(showNoticeDetail(m_notices[size_t(index)]), "notice sheet");
}

void HomeNotices::setNoticeIndex(int index) {
    // Writing the same page again ends here and does not set off another rebuild.
    if (index == m_noticeIndex) return;
    m_noticeIndex = index;
    m_home->rebuild();
}

QStringList HomeNotices::noticeTitles() const {
    QStringList titles;
    for (const NoticeRecord& notice : m_notices) titles << notice.title;
    return titles;
}

QCoro::Task<void> HomeNotices::fetchNotices() {
    // Offline the notices of the last fetch stay on screen.
    if (request::isOfflineMode()) co_return;
    // The object may be destroyed while the reply is awaited; members are touched only after this
    // pointer is checked.
    QPointer<HomeNotices> self(this);
    try {
        const std::optional<std::vector<NoticeRecord>> listed = co_await panel::notices::fetch();
        if (!self) co_return;
        // A fetch without a list leaves the notices and their timer as they are.
        if (!listed) co_return;
        std::vector<NoticeRecord> visible;
        for (const NoticeRecord& notice : *listed) {
            if (notice.shown) visible.push_back(notice);
        }
        m_notices = std::move(visible);
        m_home->rebuild();
        // Started without waiting, so the carousel timer below is set up whether or not a popup is
        // on screen.
        detach(maybeShowPopupNotices(m_notices), "popup notices");

        // The timer of the last fetch is replaced, so repeated fetches do not add up to several
        // timers, and the new list gets its full 4 s before the first turn.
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
                // The remainder wraps the last page to the first: with 3 notices, page 2 is
                // followed by (2 + 1) % 3 = 0. This only asks for the turn; m_noticeIndex moves
                // when setNoticeIndex() is called.
                emit noticePageRequested((m_noticeIndex + 1) % int(m_notices.size()), kCarouselTurnMs);
            });
            m_noticeTimer->start(kCarouselInterval);
        }
    } catch (const std::exception& e) {
        kLog.debug(QStringLiteral("fetch notices failed: ") + app_logger::redact(QString::fromUtf8(e.what())));
    }
}

// Takes its own copy of the notices, since a later fetch may replace m_notices while a popup is
// awaited.
QCoro::Task<void> HomeNotices::maybeShowPopupNotices(std::vector<NoticeRecord> notices) {
    // A call made while popups are showing returns before recording anything, so its unseen
    // notices can still pop up after a later fetch. Nothing is awaited between this check and
    // setting the flag, so a second call cannot slip in between.
    if (m_showingPopups) co_return;
    QPointer<HomeNotices> self(this);
    const QStringList seen = Preferences::instance().getStringList(kSeenKey).value_or(QStringList());
    std::vector<NoticeRecord> unseen;
    QStringList added;
    for (const NoticeRecord& notice : notices) {
        if (!notice.tags.contains(kPopupTag)) continue;
        if (seen.contains(notice.popupKey)) continue;
        unseen.push_back(notice);
        added << notice.popupKey;
    }
    if (unseen.empty()) co_return;
    // Recorded before anything shows: a popup the user never closes is not shown again.
    Preferences::instance().setStringList(kSeenKey, home_notice_rules::withSeen(seen, added));

    m_showingPopups = true;
    try {
        for (const NoticeRecord& notice : unseen) {
            // Checked before each popup, because the state may have gone while the one before was
            // awaited.
            if (!self) co_return;
            co_await showNoticeDetail(notice);
        }
    } catch (...) {
        // The flag is cleared on failure too; left set, it would hold back popups for as long as
        // this object lives.
        if (self) m_showingPopups = false;
        throw;
    }
    if (self) m_showingPopups = false;
}

QCoro::Task<void> HomeNotices::showNoticeDetail(NoticeRecord notice) {
    auto* args = new HomeNoticeSheetArgs(notice.title, notice.content);
    co_await SheetPresenter::instance().present(Sheet::NoticeDetail, args);
}

void HomeNotices::carouselHeld() { pauseCarousel(); }

void HomeNotices::carouselReleased() {
    // Each release lets go 3 s after it was asked for, whatever came in between.
    QPointer<HomeNotices> self(this);
    // The pointer is handed over as a parameter, not a capture: the coroutine keeps its parameters
    // across the sleep, while captures would go with the temporary lambda.
    detach(
        [](QPointer<HomeNotices> state) -> QCoro::Task<void> {
            co_await app_clock::sleep(kResumeDelay);
            if (state) state->resumeCarousel();
        }(self),
        "carousel resume");
}
