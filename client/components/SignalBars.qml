import QtQuick
import Tovra

// A node's latency as five bars; a sweep runs across them while a measurement is in progress.
SignalBarsPainter {
    id: bars

    primary: Theme.primary

    NumberAnimation on sweep {
        id: sweepAnimation
        from: 0
        to: 1
        duration: 800
        loops: Animation.Infinite
        running: bars.loading
    }
    // Switching loading off stops the sweep at once and shows the level again.
    onLoadingChanged: if (!loading) sweep = 0
}
