#pragma once
// New-version check against a custom update URL or the panel; a newer version is handed to
// the sheet presenter as an offer.
#include "models/app_version.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

// A version newer than the running one, and where to get it.
struct UpdateOffer {
    QString currentVersion;
    QString targetVersion;
    QString downloadUrl;
};

class UpdateChecker {
public:
    // Shows the offer's sheet on the screen of `context`; the entry point installs the update
    // sheet's. Without one the offer is logged and dropped.
    using SheetPresenter = std::function<void(QObject* context, const UpdateOffer& offer)>;

    // The silent automatic check, after each subscription fetch: it offers a newer version
    // only when no check of this run offered that version yet, so the sheet the user closed
    // stays closed through later sign-ins and returns from offline mode, while a check that
    // failed or found nothing leaves the offer to the next one. (Neither panel family marks
    // an update as one that must be taken; every offer is the same.)
    static QCoro::Task<void> check(QPointer<QObject> context, QString subscribeToken);
    // The manual check: every outcome is a toast on the screen of `context` while it is shown;
    // a newer version is shown whether or not it was offered before, and counts as offered.
    static QCoro::Task<void> manualCheck(QPointer<QObject> context);
    static bool needsUpdate(const QString& current, const QString& target);

    static void setSheetPresenter(SheetPresenter presenter);
    // The client's own version as the package reports it.
    static QString currentVersion();
    // Forgets the versions offered, as a new run of the client starts without them.
    static void resetForTesting() { s_offered.clear(); }

private:
    // Nothing when the source fails or answers no map; a member that is no text is thrown
    // (AppVersion::NotText) past the source to the check.
    static QCoro::Task<std::optional<AppVersion>> fetchVersionData(QString subscribeToken);
    static QCoro::Task<std::optional<AppVersion>> fetchFromCustomUrl(QString url, QString secret);
    static QCoro::Task<std::optional<AppVersion>> fetchFromV2board(QString subscribeToken);
    static void showUpdateSheet(QObject* context, const UpdateOffer& offer);

    // The target versions offered in this run, by either check.
    static inline QSet<QString> s_offered;
};
