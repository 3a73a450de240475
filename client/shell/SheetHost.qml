import QtQuick
import Tovra

// Hosts the presenter's bottom sheets over the pages: the screen behind is dimmed, a tap on
// the dimmed area or a downward drag dismisses the sheet, and the content closes it with a
// result. Top corners rounded (20), the theme's sheet background.
Item {
    id: host

    // Maps a sheet kind to the Component of its content.
    required property var contentFor

    function componentFor(kind: int): Component { return call(contentFor, kind); }
    function call(f, argument) { return f(argument); }

    Repeater {
        model: Sheets

        delegate: Item {
            id: slot
            readonly property SheetHost host: parent as SheetHost

            required property Sheet sheet
            required property int index
            property Item content: null
            property real shown: 0
            property real dragOffset: 0

            width: host ? host.width : 0
            height: host ? host.height : 0
            z: index

            Component.onCompleted: {
                const component = slot.host.componentFor(sheet.kind);
                if (component) {
                    content = component.createObject(panel, { sheet: slot.sheet });
                    if (content) {
                        content.width = Qt.binding(() => panel.width);
                        // The sheet outlives its content, so the content's bindings never read it deleted.
                        Sheets.tieView(slot.sheet, content);
                    } else {
                        console.error("sheet", sheet.kind, "failed:", component.errorString());
                    }
                } else {
                    console.error("no content for sheet", sheet.kind);
                }
                enter.start();
            }
            // The sheet goes with its content (at once when the content never came).
            Component.onDestruction: {
                if (content) content.destroy();
                Sheets.forget(sheet);
            }

            Connections {
                target: slot.sheet
                function onOpenChanged() {
                    if (!slot.sheet.open) {
                        enter.stop();
                        exit.start();
                    }
                }
            }

            NumberAnimation {
                id: enter
                target: slot
                property: "shown"
                to: 1
                duration: 250
                easing.type: Easing.OutCubic
            }
            NumberAnimation {
                id: exit
                target: slot
                property: "shown"
                to: 0
                duration: Sheets.exitMs - 20
                easing.type: Easing.InCubic
                onFinished: Sheets.release(slot.sheet)
            }

            Rectangle {
                anchors.fill: parent
                color: "black"
                opacity: 0.54 * slot.shown
                MouseArea {
                    anchors.fill: parent
                    enabled: slot.sheet.open
                    onClicked: slot.sheet.dismiss()
                }
            }

            Rectangle {
                id: panel
                width: parent.width
                height: Math.min(slot.content ? slot.content.implicitHeight : 0, slot.height)
                y: slot.height - height * slot.shown + slot.dragOffset
                radius: Theme.sheetRadius
                color: Theme.sheet

                // Square bottom corners.
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: Theme.sheetRadius
                    color: Theme.sheet
                    z: -1
                }
                // Taps on the sheet itself never reach the dimmed area; once it is closing, taps
                // go through to what it uncovers (the tab bar under a sliding sheet).
                MouseArea {
                    anchors.fill: parent
                    z: -1
                    enabled: slot.sheet.open
                }
                DragHandler {
                    target: null
                    yAxis.enabled: true
                    xAxis.enabled: false
                    enabled: slot.sheet.open
                    onTranslationChanged: slot.dragOffset = Math.max(0, translation.y)
                    onActiveChanged: {
                        if (active) return;
                        if (slot.dragOffset > panel.height * 0.3 || centroid.velocity.y > 700)
                            slot.sheet.dismiss();
                        else
                            slot.dragOffset = 0;
                    }
                }
            }
        }
    }
}
