#pragma once
// The one failure the panel calls throw: what went wrong as a kind, which screens choose
// their reaction by, and the panel's own words where it gave a reason. Like the engine's
// failures, the words are for showing and logging only: a screen never reads them for their
// meaning, since the panel writes them in its own language and its admin may change them.
#include "platform/http_client.h"

#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>

class PanelError : public std::runtime_error {
public:
    enum class Kind {
        // The panel no longer accepts the session: expired, signed out elsewhere, password
        // changed. The session's end is told by the sign-out, not by the screen that asked.
        SessionEnded,
        // The panel answered no, with a reason in its own words (message()).
        Refused,
        // No answer: no connection, a time-out, a refused certificate, offline mode, or no
        // panel found yet.
        Unreachable,
        // An answer the client cannot read as the panel's: an error status without a reason,
        // a success whose data has another shape, a reply past the size limit.
        BadReply,
    };

    // `cause` is the HTTP failure behind it, when there was one; `message` the panel's words.
    PanelError(Kind kind, const QString& what, QString message = {}, std::optional<http::HttpError> cause = {});

    Kind kind() const { return m_kind; }
    // The panel's reason for a refusal or a session's end; empty for the other kinds.
    const QString& message() const { return m_message; }
    const std::optional<http::HttpError>& cause() const { return m_cause; }

    // The same failure told in other words (the panel layer's reading of a family's message
    // keys); kind and cause stay.
    PanelError withMessage(const QString& message) const;

    // A reply whose data the caller cannot read.
    static PanelError badReply(const QString& what);
    // A failure of a panel call as its kind: an HTTP failure by its reply (the session's end,
    // a refusal with the panel's reason, an error without one) or by having none; a panel
    // error stays as it is; anything else is a reply that could not be read.
    static PanelError of(const std::exception& failure);

    // The kind of any failure of a panel call, as `of` reads it.
    static Kind kindOf(const std::exception& failure);
    static Kind kindOf(std::exception_ptr failure);

private:
    Kind m_kind;
    QString m_message;
    std::optional<http::HttpError> m_cause;
};
