import QtQuick
import QtQuick.Controls
import Velmora.Views

// The update sheet: the only way on is "UPDATE".
Item {
    id: root
    objectName: "versionUpdateView"
    property string newVersion
    property bool sonoma: true
    property url gif: "qrc:/app/Lookloading.gif"
    signal clicked()
    signal shown()

    readonly property color greyscaleWhite: "#F6F6F4"
    readonly property color greyscaleBlack: "#151515"

    width: 440
    height: 396
    opacity: 0

    NumberAnimation on opacity {
        from: 0
        to: 1
        duration: 350
        running: true
        onFinished: root.shown()
    }

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: root.greyscaleWhite
        opacity: 0.9
    }

    Column {
        anchors.centerIn: parent
        spacing: 20

        Item {
            width: 120
            height: 135
            anchors.horizontalCenter: parent.horizontalCenter
            Loader {
                width: 120
                height: 120
                sourceComponent: root.sonoma ? sonomaGif : olderGif
            }
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "App update alert!"
            font.family: "Teodor-Light"
            font.pixelSize: 25
            color: root.greyscaleBlack
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "To keep enjoying the VELMORA app, update it now."
            font.family: "Teodor-Light"
            font.pixelSize: 16
            color: root.greyscaleBlack
        }
        Item {
            width: 270
            height: 63
            anchors.horizontalCenter: parent.horizontalCenter
            AbstractButton {
                id: updateButton
                objectName: "updateButton"
                y: 15
                width: 270
                height: 48
                padding: 0
                // The sheet's only way on: Tab reaches it and a screen reader hears it.
                focusPolicy: Qt.TabFocus
                Accessible.name: "Update"
                onClicked: root.clicked()
                KeyPress {}
                background: Rectangle {
                    radius: 24
                    color: root.greyscaleBlack
                }
                Text {
                    anchors.centerIn: parent
                    text: "UPDATE"
                    font.family: "TTHoves-Regular"
                    font.pixelSize: 13
                    color: root.greyscaleWhite
                    Accessible.ignored: true
                }
                HoverHandler {
                    cursorShape: Qt.PointingHandCursor
                }
                FocusRing {}
            }
        }
    }

    Component {
        id: sonomaGif
        GifImage { name: "Lookloading" }
    }
    Component {
        id: olderGif
        GifImage2 { gifImage: root.gif }
    }
}
