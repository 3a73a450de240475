#pragma once
// The support chat: whether the build names a chat site, the opening of the chat page, and
// the session reset that the sign-out paths await.
#include "models/user_subscribe.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

class CrispHelper {
public:
    // "crisp_id" of the configuration map when it is a non-empty text; read afresh each time.
    static std::optional<QString> websiteId();
    static bool isEnabled() { return websiteId().has_value(); }
    // Pushes the chat page over the current route when the build names a chat site and the
    // context still exists (a build without a browser engine opens the page's address in the
    // user's browser instead); otherwise does nothing. Completes at once.
    static QCoro::Task<void> open(QObject* context, std::optional<SubscribeData> subscribe = std::nullopt);
    // The client keeps no chat session of its own, so there is nothing to clear.
    static QCoro::Task<void> reset();

    // The embed page's address. The site id and the e-mail are percent-encoded (letters,
    // digits and -_.!~*'() stay), so neither can add or change a query parameter.
    static QString pageUrl(const QString& websiteId, const std::optional<SubscribeData>& subscribe);

    // Scheme, host and port of the chat service's pages.
    static QUrl serviceOrigin();
    // Whether a page address belongs to the chat service (same scheme, host and port).
    static bool isServiceUrl(const QUrl& url);

private:
    static void openWebView(const QString& websiteId, std::optional<SubscribeData> subscribe);
};

namespace crisp_seams {
// Points the chat at another origin (tests serve a stand-in chat page on loopback); an
// empty URL restores the service's own.
void setServiceOrigin(const QUrl& origin);
}  // namespace crisp_seams
