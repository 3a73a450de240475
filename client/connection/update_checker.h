#pragma once
// New-version check against a custom update URL or the panel; a newer version is handed to
// the sheet presenter as an offer.
#include "models/app_version.h"

#include <QObject>
#include <QPointer>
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

    // The silent automatic check: at most once per process.
    static QCoro::Task<void> check(QPointer<QObject> context, QString subscribeToken);
    // The manual check: every outcome is a toast on the screen of `context` while it is shown.
    static QCoro::Task<void> manualCheck(QPointer<QObject> context);
    static bool needsUpdate(const QString& current, const QString& target);

    static void setSheetPresenter(SheetPresenter presenter);
    // The client's own version as the package reports it.
    static QString currentVersion();
    static bool autoCheckDone() { return s_autoCheckDone; }
    static void resetForTesting() { s_autoCheckDone = false; }

private:
    // Nothing when the source fails or answers no map; a member that is no text is thrown
    // (AppVersion::NotText) past the source to the check.
    static QCoro::Task<std::optional<AppVersion>> fetchVersionData(QString subscribeToken);
    static QCoro::Task<std::optional<AppVersion>> fetchFromCustomUrl(QString url, QString secret);
    static QCoro::Task<std::optional<AppVersion>> fetchFromV2board(QString subscribeToken);
    static void showUpdateSheet(QObject* context, const UpdateOffer& offer);

    static inline bool s_autoCheckDone = false;
};
