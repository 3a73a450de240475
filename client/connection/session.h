#pragma once
// The signed-in session: whether a user is signed in, and why the last sign-in ended. It alone
// signs in and out. A sign-in opens the connection; the sign-out, whoever asks for it (the
// settings, the panel ending the session, a stored session refused at start-up), runs its
// steps once: the stored session forgotten, the connection closed, the client's proxy
// cleared, the core stopped, the chat reset, and the user told why where there is a reason. The
// shell's navigation follows its state; screens ask it and never run these steps themselves.
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

class Connection;
class SignOutGate;

class Session : public QObject {
    Q_OBJECT

public:
    // Before the start-up's verdict on a stored session the state is unknown.
    enum class State { unknown, signedOut, signedIn };
    Q_ENUM(State)
    // Why the last sign-in ended.
    enum class EndReason {
        none,           // none has ended yet (or none was stored)
        userSignedOut,  // the user asked for it
        sessionEnded,   // the panel ended it (expired, signed out elsewhere, password changed)
    };
    Q_ENUM(EndReason)

    using ChatReset = std::function<QCoro::Task<void>()>;

    // The session-end handler of the panel client is this session's from now on.
    explicit Session(Connection& connection, QObject* parent = nullptr);
    ~Session() override;

    State state() const { return m_state; }
    bool signedIn() const { return m_state == State::signedIn; }
    EndReason lastEndReason() const { return m_lastEndReason; }
    Connection& connection() const { return *m_connection; }
    // The support chat's reset, a step of the sign-out (the shell owns the chat).
    void setChatReset(ChatReset reset) { m_chatReset = std::move(reset); }

    // A sign-in with this credential completed (the sign-in or the register reply): it is
    // stored and the connection opens.
    QCoro::Task<void> signIn(QString token);
    // The stored session holds (the panel accepted it, or offline mode goes on with it): the
    // connection opens, unless it is open already. Nothing while signed in.
    void resume();
    // No session is stored: the login screen shows, also when it was signed out already.
    void setSignedOut();
    // Signs out, for this reason. A second request while one runs waits for it; one when
    // nobody is signed in does nothing. When the user asked and the stored session cannot be
    // forgotten, the user stays signed in and is told.
    QCoro::Task<void> signOut(EndReason reason);

signals:
    void stateChanged();

private:
    void setState(State state);
    QCoro::Task<void> runSignOut(EndReason reason);

    Connection* m_connection;
    ChatReset m_chatReset;
    State m_state = State::unknown;
    EndReason m_lastEndReason = EndReason::none;
    // The sign-out under way, which later requests wait for.
    std::shared_ptr<SignOutGate> m_ending;
};

// Tells those waiting that the sign-out under way has ended.
class SignOutGate : public QObject {
    Q_OBJECT

signals:
    void finished();
};
