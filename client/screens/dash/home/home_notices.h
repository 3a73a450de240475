#pragma once
// The panel's notices on the home screen: the fetch, the carousel and its timer, the popups
// shown once per notice version, the notice sheet. Part of the home state, which owns it.
#include "components/property_notifier.h"
#include "models/notice.h"
#include "platform/clock.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <vector>

class HomePageState;

class HomeNotices : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the home state")
    Q_PROPERTY(int noticeCount READ noticeCount NOTIFY noticeCountChanged)
    Q_PROPERTY(QStringList noticeTitles READ noticeTitles NOTIFY noticeTitlesChanged)
    // The carousel's page; the view writes it when the user swipes.
    Q_PROPERTY(int noticeIndex READ noticeIndex WRITE setNoticeIndex NOTIFY noticeIndexChanged)
    Q_PROPERTY(bool carouselPaused READ carouselPaused NOTIFY changed)

public:
    explicit HomeNotices(HomePageState* home);

    Q_INVOKABLE void resumeCarousel();
    Q_INVOKABLE void pauseCarousel();
    Q_INVOKABLE void noticeTapped(int index);
    // A pointer on the carousel (pressed or hovering) holds it; leaving lets it go 3 s later.
    Q_INVOKABLE void carouselHeld();
    Q_INVOKABLE void carouselReleased();

    int noticeCount() const { return int(m_notices.size()); }
    QStringList noticeTitles() const;
    const std::vector<NoticeRecord>& notices() const { return m_notices; }
    int noticeIndex() const { return m_noticeIndex; }
    void setNoticeIndex(int index);
    bool carouselPaused() const { return m_carouselPaused; }
    // The window was shown or hidden: the carousel does not advance while nobody can see it.
    void setPausedFor(bool windowVisible) { m_carouselPaused = !windowVisible; }
    bool showingPopups() const { return m_showingPopups; }

    QCoro::Task<void> fetchNotices();
    QCoro::Task<void> maybeShowPopupNotices(std::vector<NoticeRecord> notices);
    QCoro::Task<void> showNoticeDetail(NoticeRecord notice);

signals:
    // Any change of the state; the properties' own signals follow for the values that changed.
    void changed();
    void noticeCountChanged();
    void noticeTitlesChanged();
    void noticeIndexChanged();
    // The carousel should turn to this page (the 4 s timer, a dot tap).
    void noticePageRequested(int index, int durationMs);

private:
    PropertyNotifier m_notifier{this, &HomeNotices::changed};
    HomePageState* m_home;
    std::vector<NoticeRecord> m_notices;
    int m_noticeIndex = 0;
    app_clock::Timer* m_noticeTimer = nullptr;
    bool m_carouselPaused = false;
    bool m_showingPopups = false;
};
