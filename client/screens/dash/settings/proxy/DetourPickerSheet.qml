import QtQuick
import Tovra

// The outbounds a chain proxy can be reached through; a tap closes with that tag.
BottomSheetWrapper {
    id: picker

    required property Sheet sheet
    readonly property DetourPickerArgs args: sheet.state as DetourPickerArgs

    useViewInsets: false

    Text {
        width: parent.width
        bottomPadding: 8
        text: qsTr("chain.select_detour")
        color: Theme.title
        font.pixelSize: 18
        font.bold: true
    }
    DetourList {
        candidates: picker.args ? picker.args.candidates : null
        onChosen: tag => { if (picker.args) picker.args.choose(tag); }
    }
}
