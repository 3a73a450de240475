import QtQuick
import Tovra

// The six languages of the client, each with its flag; the current one marked.
Rectangle {
    id: page

    required property Route route

    color: Theme.background

    LanguagePageState {
        id: languages
        route: page.route
    }

    PageTopBar {
        id: bar
        title: qsTr("settings.language")
        route: page.route
        onBack: Navigator.popRoute(page.route)
    }
    ListView {
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.topMargin: 8
        leftMargin: 16
        rightMargin: 16
        spacing: 10
        clip: true
        model: languages.entries
        delegate: Pressable {
            id: entry
            required property int index
            required property string name
            required property string flag
            required property bool current
            readonly property LocaleEntryList host: ListView.view ? ListView.view.model as LocaleEntryList : null
            width: ListView.view ? ListView.view.width - 32 : 0
            height: 56
            action: () => { if (entry.host) entry.host.choose(entry.index); }

            AppCard {
                width: entry.width
                height: entry.height
                LocaleFlag {
                    id: flagImage
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    source: entry.flag
                    size: 26
                }
                Text {
                    anchors.left: flagImage.right
                    anchors.leftMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    text: entry.name
                    color: entry.current ? Theme.primary : Theme.onSurface
                    font.pixelSize: 15
                    font.weight: entry.current ? Font.DemiBold : Font.Normal
                }
                AppIcon {
                    visible: entry.current
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    name: "check"
                    size: 20
                    color: Theme.primary
                }
            }
        }
    }
}
