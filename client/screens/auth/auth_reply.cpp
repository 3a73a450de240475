#include "auth_reply.h"

#include "services/request.h"

namespace auth_reply {

std::optional<QString> token(const http::Response& reply) {
    const auto data = request::extractData(reply);
    if (!data || !data->is_object()) return std::nullopt;
    // "auth_data" decides whenever the panel sent it at all: a null one falls back to "token".
    auto it = data->find("auth_data");
    if (it == data->end() || it->is_null()) it = data->find("token");
    if (it == data->end()) return std::nullopt;
    QString text;
    if (it->is_string()) text = QString::fromStdString(it->get<std::string>());
    else if (it->is_number()) text = QString::fromStdString(it->dump());
    if (text.isEmpty()) return std::nullopt;
    return text;
}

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
