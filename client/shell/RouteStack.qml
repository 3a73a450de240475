import QtQuick
import Tovra

// Shows the navigator's routes: each route's view is made once, when the route is pushed,
// and lives until the route leaves the stack; the route itself stays until its view has gone. Only the top view is shown (the one below it
// too while a new one slides in).
Item {
    id: stack

    // Maps a route id to the Component of its view.
    required property var viewFor
    property bool sliding: false

    function componentFor(id: int): Component { return call(viewFor, id); }
    function call(f, argument) { return f(argument); }

    Repeater {
        model: Navigator

        delegate: Item {
            id: slot
            readonly property RouteStack host: parent as RouteStack

            required property Route route
            required property int index
            property Item view: null

            width: host ? host.width : 0
            height: host ? host.height : 0
            z: index
            visible: index === Navigator.depth - 1 || (host !== null && host.sliding && index === Navigator.depth - 2)

            Component.onCompleted: {
                const component = slot.host.componentFor(route.routeId);
                if (!component) {
                    console.error("no view for route", route.routeId);
                    return;
                }
                view = component.createObject(slot, { route: slot.route });
                if (!view) {
                    console.error("view of route", route.routeId, "failed:", component.errorString());
                    return;
                }
                view.anchors.fill = slot;
                // The route outlives its view, so the view's bindings never read it deleted.
                Navigator.tieView(route, view);
                if (index > 0) slideIn.start();
            }
            // The route goes with its view (at once when the view never came).
            Component.onDestruction: {
                if (view) view.destroy();
                Navigator.release(route);
            }

            NumberAnimation {
                id: slideIn
                target: slot
                property: "x"
                from: slot.host ? slot.host.width : 0
                to: 0
                duration: 220
                easing.type: Easing.OutCubic
                onStarted: if (slot.host) slot.host.sliding = true
                onFinished: if (slot.host) slot.host.sliding = false
            }
        }
    }
}
