#pragma once
// What the scenes share: the client signed in to an in-process panel, the event loop run for
// a while, items found in the window, and the dashboard's tab put in front.
#include <QObject>
#include <QString>

#include <functional>

class QQuickItem;

namespace testbed {
class PanelSimulator;
}

class Connection;
class SingboxService;

namespace screenshots {

// The tool's one engine, as the session's in the client: made by main, which hands it to the
// screens, the tray and the Clash API.
SingboxService& engine();
void setEngine(SingboxService* engine);
// The connection over it, which main opens while the dashboard is the screen below all others
// (as a sign-in opens it) and closes otherwise.
Connection& connection();
void setConnection(Connection* connection);

// Runs the event loop for `ms` (views are made, replies arrive, deletions happen).
void settle(int ms);

// The client signed in to `panel` as its demo user, as a sign-in leaves it: the panel is the
// only address and its credential is stored in the form its flavour hands it out.
void signInTo(testbed::PanelSimulator& panel);
// Undoes signInTo: no panel address, no credential settings of a scene's own.
void signOut();

// The first item in the windows whose QML type name starts with `typeName`.
QQuickItem* findItem(const QString& typeName);
// Every object under the windows' items (a page's state is a child object of its item).
void forEachObject(const std::function<void(QObject*)>& visit);
// The first page state of that type a view made; nullptr while there is none.
template <typename State>
State* findState() {
    State* found = nullptr;
    forEachObject([&found](QObject* o) {
        if (!found) found = qobject_cast<State*>(o);
    });
    return found;
}
// The dashboard route with tab `index` (0 home, 1 plans, 2 settings) in front.
void showDashboardTab(int index);

}  // namespace screenshots
