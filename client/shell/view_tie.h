#pragma once
// A route or a sheet is read by the bindings of the view that shows it for as long as that
// view lives, and a view's own deletion may run late (it is deferred, and a busy or nested
// loop defers it further). So an item that has left its model goes only once its view has
// gone, whatever the timing; an item that no view ever took goes after a grace period.
#include <QObject>

namespace view_tie {

// The view that shows item now; item goes with it once it has been released.
void tie(QObject* item, QObject* view);
// item has left its model: it is deleted at once when no view shows it, else with its view.
void release(QObject* item);
// The same, graceMs later: for the item whose view never came or never lets go by itself.
void releaseAfter(QObject* item, int graceMs);

}  // namespace view_tie
