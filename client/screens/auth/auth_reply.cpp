#include "auth_reply.h"

#include "services/request.h"

namespace auth_reply {

QString maskAccount(const QString& email) {
    if (email.isEmpty()) return email;
    const qsizetype at = email.lastIndexOf(QLatin1Char('@'));
    if (at < 0) return email.left(1) + QStringLiteral("***");
    // An address that starts with its "@" keeps nothing of the name.
    return (at > 0 ? email.left(1) : QString()) + QStringLiteral("***") + email.mid(at);
}

QString errorText(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

}  // namespace auth_reply
