import QtQuick
import QtMultimedia
import Velmora.Media

// One numbered step: its text, the optional warning and the looping clip, which plays while the step is
// on screen and the application is active. The clips are silent, so no audio output is made.
Item {
    id: item
    property string number
    property string title
    property string videoName
    property bool hasVideo: false
    property string additionalText
    property bool hasAdditionalText: false
    property var linuxNotes: []
    property real aspect: 1.5
    property int topPadding: 0
    property bool pageInFront: true
    readonly property alias player: player
    readonly property bool onScreen: pageInFront && ListView.view !== null && ListView.view.visible
                                     && y + height > ListView.view.contentY
                                     && y < ListView.view.contentY + ListView.view.height
    readonly property bool appActive: Qt.application.state === Qt.ApplicationActive

    objectName: "tutorialItem" + number
    height: Math.max(textColumn.height, card.height) + 50 + topPadding
    Accessible.role: Accessible.ListItem
    Accessible.name: number + ". " + title

    Column {
        id: textColumn
        // The step (texts and card) stands in the middle of a page wider than it.
        x: 15 + Math.max(0, (item.width - 15 - width - 15 - card.width - 15) / 2)
        y: 25 + item.topPadding
        width: 250
        spacing: 10
        Row {
            Text {
                objectName: "stepNumber"
                width: 30
                text: item.number + "."
                color: "#121214"
                font.family: "Teodor-Light"; font.pixelSize: 20
                Accessible.role: Accessible.StaticText; Accessible.name: text
            }
            Text {
                objectName: "stepTitle"
                width: 190
                rightPadding: 15
                text: item.title
                wrapMode: Text.WordWrap
                color: "#121214"
                font.family: "Teodor-Light"; font.pixelSize: 20
                Accessible.role: Accessible.StaticText; Accessible.name: text
            }
        }
        Repeater {
            model: item.linuxNotes
            Text {
                required property string modelData
                objectName: "linuxNote"
                x: 30
                width: 190
                rightPadding: 15
                text: modelData
                wrapMode: Text.WordWrap
                color: "#121214"
                font.family: "TTHoves-Regular"; font.pixelSize: 13
                Accessible.role: Accessible.StaticText; Accessible.name: text
            }
        }
        Rectangle {
            objectName: "warningBox"
            visible: item.hasAdditionalText
            width: 210 + 16
            height: warning.height + 16
            color: "#F2F54E" // LemonYellow
            Column {
                id: warning
                x: 8; y: 8
                width: 210
                spacing: 4
                // An exclamation mark in a thin circle, 30 by 30.
                Rectangle {
                    objectName: "warningSymbol"
                    width: 30; height: 30
                    radius: 15
                    color: "transparent"
                    border.color: "#121214"; border.width: 1
                    Accessible.role: Accessible.StaticText; Accessible.name: qsTr("Warning")
                    Text {
                        objectName: "warningSymbolMark"
                        anchors.centerIn: parent
                        text: "!"
                        color: "#121214"
                        font.family: "TTHoves-Regular"; font.pixelSize: 20
                        font.weight: Font.ExtraLight
                    }
                }
                Text {
                    objectName: "warningText"
                    width: parent.width
                    padding: 5
                    text: item.additionalText
                    wrapMode: Text.WordWrap
                    color: "#121214"
                    font.family: "TTHoves-Regular"; font.pixelSize: 13
                    Accessible.role: Accessible.StaticText; Accessible.name: text
                }
            }
        }
    }

    Rectangle {
        id: card
        objectName: "videoCard"
        visible: item.hasVideo
        x: textColumn.x + textColumn.width + 15
        y: 25 + item.topPadding
        // The card fills the width beside the texts, keeping the clip's ratio, and no taller than a
        // card that shows whole below the header.
        width: Math.max(0, Math.min(item.width - 15 - textColumn.width - 15 - 15,
                                    item.ListView.view ? (item.ListView.view.height - 140) * item.aspect : 640))
        height: hasVideo ? width / item.aspect : 0
        radius: 8
        color: "#121214"
        clip: true
        Accessible.role: Accessible.Animation
        Accessible.name: qsTr("Step %1 video").arg(item.number)
        SafeMediaPlayer {
            id: player
            objectName: "stepPlayer"
            source: item.hasVideo ? "qrc:/app/" + item.videoName : ""
            loops: MediaPlayer.Infinite
            videoOutput: output
        }
        VideoOutput {
            id: output
            anchors.fill: parent
            fillMode: VideoOutput.PreserveAspectCrop
        }
    }

    function updatePlayback() {
        if (!item.hasVideo)
            return;
        if (item.onScreen && item.appActive)
            player.play();
        else if (player.playbackState === MediaPlayer.PlayingState)
            player.pause();
    }
    onOnScreenChanged: updatePlayback()
    onAppActiveChanged: updatePlayback()
    Component.onCompleted: updatePlayback()
}
