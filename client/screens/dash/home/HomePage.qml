import QtQuick
import Tovra

// The home tab: it makes the home state and arranges the cards for its size.
Rectangle {
    id: page

    readonly property HomePageState homeState: state

    color: Theme.background

    HomePageState {
        id: state
        viewWidth: page.width
        viewHeight: page.height
        windowVisible: page.Window.window ? page.Window.window.visible : true
    }

    HomePortraitLayout {
        anchors.fill: parent
        visible: state.layout === HomePageState.Portrait
        home: state
    }
    HomeTabletLayout {
        anchors.fill: parent
        visible: state.layout === HomePageState.LandscapeTablet
        home: state
    }
    HomePhoneLayout {
        anchors.fill: parent
        visible: state.layout === HomePageState.LandscapePhone
        home: state
    }
}
