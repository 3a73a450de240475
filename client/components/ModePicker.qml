import QtQuick
import Tovra

// The routing-mode control: a segment per mode offered; a tap hands the entry back exactly
// as offered.
SegmentedControl {
    id: picker

    property alias modes: entries.modes
    property string mode: ""
    property bool hasMode: false

    signal modeChosen(string mode)

    ModePickerModel {
        id: entries
        mode: picker.mode
        hasMode: picker.hasMode
    }

    implicitWidth: 92 * Math.max(1, entries.count)
    selectedIndex: entries.selectedIndex
    segments: {
        const list = [];
        Translator.revision;
        for (let i = 0; i < entries.count; ++i) {
            const entry = entries.entryAt(i);
            list.push({ label: entries.labelAt(i), icon: entries.iconAt(i), name: entry });
        }
        return list;
    }
    onTapped: (index) => picker.modeChosen(entries.entryAt(index))
}
