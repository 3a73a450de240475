import QtQuick
import Tovra

// The auto-renewal switch: the shared on/off switch, taking taps only once the account is
// known and while no change runs; it moves only when the reloaded account says so. A ring in
// the knob while a change runs.
OnOffSwitch {
    id: toggle

    property bool busy: false
    property bool known: false

    enabled: known && !busy

    ActivityIndicator {
        // Over the knob, which sits at the end the switch shows.
        x: (toggle.checked ? toggle.width - toggle.height / 2 : toggle.height / 2) - width / 2
        y: (toggle.height - height) / 2
        visible: toggle.busy
        size: 14
    }
}
