/*
 * Shows an offered update in a sheet and ties the sheet and its state together. Closing can start
 * from either side: a button closes the state, which dismisses the sheet, or the sheet stops being
 * open and dismisses the state. Both ways meet in close(), whose signal also schedules the state's
 * deletion.
 */
#include "screens/update/update_sheet.h"

#include "connection/update_checker.h"
#include "platform/app_logger.h"
#include "platform/url_opener.h"
#include "services/i18n.h"
#include "shell/navigator.h"
#include "shell/sheet_presenter.h"

#include <QUrl>

namespace {
const app_logger::LogArea kLog("UpdateChecker");
}  // namespace

UpdateSheetState::UpdateSheetState(QString currentVersion, QString targetVersion, QString downloadUrl, QObject* parent)
    : QObject(parent),
      m_current(std::move(currentVersion)),
      m_target(std::move(targetVersion)),
      m_url(std::move(downloadUrl)) {}

void UpdateSheetState::present(QObject* context, const UpdateOffer& offer) {
    auto* state = new UpdateSheetState(offer.currentVersion, offer.targetVersion, offer.downloadUrl, context);
    QObject::connect(state, &UpdateSheetState::closed, state, &QObject::deleteLater);
    SheetPresenter& sheets = SheetPresenter::instance();
    sheets.present(Sheet::Update, state);
    Sheet* sheet = sheets.topSheet();
    // The connections below must join this state to its own sheet; with another sheet on top they
    // would close the wrong one.
    if (!sheet || sheet->state() != state) return;
    // The sheet's own buttons close it through its state; a tap outside or a drag
    // dismisses the state with it.
    QObject::connect(state, &UpdateSheetState::closed, sheet, [sheet] { sheet->dismiss(); });
    QObject::connect(sheet, &Sheet::openChanged, state, [state, sheet] {
        if (!sheet->isOpen()) state->dismiss();
    });
}

QString UpdateSheetState::title() const { return i18n::tr(QStringLiteral("update.new_version")); }

QString UpdateSheetState::versionLine() const {
    return i18n::tr(QStringLiteral("update.current_version"), {m_current, m_target});
}

QString UpdateSheetState::goUpdateText() const { return i18n::tr(QStringLiteral("update.go_update")); }
QString UpdateSheetState::laterText() const { return i18n::tr(QStringLiteral("update.later")); }

void UpdateSheetState::close() {
    // Dismissing the sheet can lead back here through openChanged. The flag, cleared before the
    // signal, ends that loop and keeps closed() to one emission.
    if (!m_open) return;
    m_open = false;
    emit closed();
}

void UpdateSheetState::goUpdate() {
    close();
    // deleteLater waits for the event loop, so m_url can still be read after close().
    const QUrl url(m_url);
    if (!url_opener::openExternal(url)) {
        kLog.warning(QStringLiteral("download URL not opened: ") + app_logger::redactUrl(m_url));
    }
}

void UpdateSheetState::dismiss() { close(); }
