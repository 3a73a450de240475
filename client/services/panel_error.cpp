/*
 * Turns whatever a panel call threw into a PanelError or just its kind. of() does the sorting,
 * first by the type of the exception, then by the HTTP reply or the lack of one; both forms of
 * kindOf() give the same verdict.
 */
#include "services/panel_error.h"

#include "services/request.h"

PanelError::PanelError(Kind kind, const QString& what, QString message, std::optional<http::HttpError> cause)
    : std::runtime_error(what.toStdString()), m_kind(kind), m_message(std::move(message)), m_cause(std::move(cause)) {}

PanelError PanelError::withMessage(const QString& message) const {
    return PanelError(m_kind, QString::fromUtf8(what()), message, m_cause);
}

PanelError PanelError::badReply(const QString& what) { return PanelError(Kind::BadReply, what); }

PanelError PanelError::of(const std::exception& failure) {
    // A panel error comes back as it is, so words set with withMessage() are not lost.
    if (const auto* panel = dynamic_cast<const PanelError*>(&failure)) return *panel;
    const QString what = QString::fromUtf8(failure.what());
    const auto* http = dynamic_cast<const http::HttpError*>(&failure);
    if (!http) return badReply(what);
    if (const std::optional<http::Response>& reply = http->response()) {
        const std::optional<QString> reason = request::messageFromBody(reply->body);
        // Tested before the reason alone, since a reply that ends the session may carry one too
        // and would otherwise pass for a refusal.
        if (request::endsSession(*reply))
            return PanelError(Kind::SessionEnded, what, reason.value_or(QString()), *http);
        if (reason) return PanelError(Kind::Refused, what, *reason, *http);
        return PanelError(Kind::BadReply, what, {}, *http);
    }
    // Cut off at the limit, the reply was there but cannot be read.
    if (http->kind() == http::FailureKind::replyTooLarge) return PanelError(Kind::BadReply, what, {}, *http);
    return PanelError(Kind::Unreachable, what, {}, *http);
}

PanelError::Kind PanelError::kindOf(const std::exception& failure) {
    if (const auto* panel = dynamic_cast<const PanelError*>(&failure)) return panel->kind();
    return of(failure).kind();
}

PanelError::Kind PanelError::kindOf(std::exception_ptr failure) {
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return kindOf(e);
    } catch (...) {
    }
    // Also reached by a null pointer and by a thrown object that is no std::exception.
    return Kind::BadReply;
}
