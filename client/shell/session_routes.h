#pragma once
// The shell's navigation following the session: a sign-in shows the dashboard alone, a
// sign-out the login screen alone, whichever screens and sheets were open.
#include <QObject>
#include <QPointer>

class Session;

class SessionRoutes : public QObject {
    Q_OBJECT

public:
    explicit SessionRoutes(Session& session, QObject* parent = nullptr);

private:
    void follow();

    QPointer<Session> m_session;
};
