#include "services/account_data.h"

#include "platform/app_logger.h"
#include "platform/app_paths.h"
#include "platform/protector.h"
#include "services/crypto_helper.h"
#include "services/preferences.h"
#include "services/singbox/cache_file.h"
#include "services/singbox/singbox_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
const app_logger::LogArea kLog("Account");
}  // namespace

namespace account_data {
namespace {

// The protected preferences the user keeps across accounts (the chain proxies are typed in,
// not issued by a panel).
const QStringList kUserProtected = {QStringLiteral("custom_chain_proxies")};

void removeFile(const QString& path) {
    QFile file(path);
    if (file.exists() && !file.remove())
        kLog.warning(QStringLiteral("could not remove ") + QFileInfo(path).fileName() + QStringLiteral(": ") +
                     file.errorString());
}

}  // namespace

void forget() {
    const QString config = SingboxService::configPath();
    for (const QString& suffix : {QString(), QStringLiteral(".tmp"), QStringLiteral(".check")})
        removeFile(config + suffix);
    cache_file::clear(app_paths::appSupportDir(), std::nullopt);
    CryptoHelper::forgetLocalFilePassword();
    // The key protects the sign-in and the local-file password, both gone now; the user's own
    // protected values keep it.
    auto& prefs = Preferences::instance();
    for (const QString& key : kUserProtected)
        if (prefs.contains(key)) return;
    data_protection::forgetSystemKey();
}

}  // namespace account_data
