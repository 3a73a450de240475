import QtQuick
import Tovra

// Follow the system, light or dark; follows the theme preference wherever it changes.
SegmentedControl {
    id: picker

    ThemePickerState { id: themes }

    implicitWidth: 200
    selectedIndex: themes.selectedIndex
    segments: {
        const labels = themes.labels;
        const list = [];
        for (let i = 0; i < labels.length; ++i) list.push({ label: labels[i], icon: "" });
        return list;
    }
    onTapped: (index) => themes.choose(index)
}
