/*
 * Holds the state of the sheet that offers a newer version. Its texts are looked up anew on each
 * call, and both ways out, to the download or by dismissal, go through close().
 */
#include "services/update_sheet.h"

#include "platform/app_logger.h"
#include "platform/url_opener.h"
#include "services/i18n.h"

#include <QUrl>

namespace {
const app_logger::LogArea kLog("UpdateChecker");
}  // namespace

UpdateSheetState::UpdateSheetState(QString currentVersion, QString targetVersion, QString downloadUrl,
                                   QObject* parent)
    : QObject(parent), m_current(std::move(currentVersion)), m_target(std::move(targetVersion)),
      m_url(std::move(downloadUrl)) {}

QString UpdateSheetState::title() const { return i18n::tr(QStringLiteral("update.new_version")); }

QString UpdateSheetState::versionLine() const {
    return i18n::tr(QStringLiteral("update.current_version"), {m_current, m_target});
}

QString UpdateSheetState::goUpdateText() const { return i18n::tr(QStringLiteral("update.go_update")); }
QString UpdateSheetState::laterText() const { return i18n::tr(QStringLiteral("update.later")); }

void UpdateSheetState::close() {
    // The flag falls before the signal goes out, so a repeated close, even from a closed()
    // handler, returns here without a second signal.
    if (!m_open) return;
    m_open = false;
    emit closed();
}

void UpdateSheetState::goUpdate() {
    // Handlers of closed() run before m_url is read below, so one that drops this object has to
    // use deleteLater().
    close();
    const QUrl url(m_url);
    if (!url_opener::openExternal(url)) {
        kLog.warning(QStringLiteral("download URL not opened: ") +
                                        app_logger::redactUrl(m_url));
    }
}

void UpdateSheetState::dismiss() { close(); }
