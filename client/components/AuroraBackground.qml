import QtQuick
import Tovra

// The home screen's backdrop. Its colour follows the connection (mood), its blobs drift
// over 28 s while connected or busy and freeze where they are when idle.
AuroraPainter {
    id: aurora

    dark: Theme.dark
    background: Theme.background
    primary: Theme.primary

    Component.onCompleted: mood = moodTarget
    onMoodTargetChanged: {
        moodAnimation.stop();
        moodAnimation.from = mood;
        moodAnimation.to = moodTarget;
        moodAnimation.duration = moodDurationMs(mood, moodTarget);
        moodAnimation.start();
    }

    NumberAnimation {
        id: moodAnimation
        target: aurora
        property: "mood"
    }
    NumberAnimation on drift {
        from: 0
        to: 1
        duration: 28000
        loops: Animation.Infinite
        running: true
        paused: !aurora.active
    }
}
