#pragma once
// The browser is never started by a test: before every test the shared main installs an
// opener that only records the addresses the client hands to the system.
#include "platform/url_opener.h"

#include <QList>
#include <QUrl>

namespace test_support {

// What the client asked the browser to open since the current test began.
inline QList<QUrl>& openedUrls() {
    static QList<QUrl> urls;
    return urls;
}

inline void installRecordingOpener() {
    openedUrls().clear();
    url_opener::setOpener([](const QUrl& url) {
        openedUrls().append(url);
        return true;
    });
}

}  // namespace test_support
