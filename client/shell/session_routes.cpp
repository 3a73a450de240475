#include "shell/session_routes.h"

#include "connection/session.h"
#include "shell/navigator.h"
#include "shell/sheet_presenter.h"

SessionRoutes::SessionRoutes(Session& session, QObject* parent) : QObject(parent), m_session(&session) {
    connect(&session, &Session::stateChanged, this, &SessionRoutes::follow);
}

void SessionRoutes::follow() {
    if (!m_session) return;
    const Session::State state = m_session->state();
    if (state == Session::State::unknown) return;
    // A sheet open over any screen (a purchase, a ticket) goes with the screens below it.
    SheetPresenter::instance().dismissAll();
    Navigator::instance().replaceAll(state == Session::State::signedIn ? Route::Dashboard : Route::Login);
}
