import QtQuick
import QtQuick.Controls
import Velmora.Views

// A platform card of the chooser: logo and name; runs `onClick` inside a half-second ease-in change.
AbstractButton {
    id: button
    property string imageName
    property string title

    width: 320
    height: 105
    padding: 0
    // A click leaves the keyboard where it was, as before; Tab still reaches it.
    focusPolicy: Qt.TabFocus
    Accessible.name: title
    KeyPress {}

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: "#FFFFFF"
        opacity: 0.6
    }
    Row {
        anchors { fill: parent; margins: 20 }
        spacing: 15
        Image {
            anchors.verticalCenter: parent.verticalCenter
            width: 60; height: 60
            sourceSize: Qt.size(120, 120)
            source: "qrc:/app/images/" + button.imageName + ".svg"
            Accessible.ignored: true
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.title
            color: "#121214"
            font.family: "Teodor-Light"; font.pixelSize: 35
            Accessible.ignored: true
        }
    }
    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
    KeyboardFocusRing {
        objectName: "focusRing"
        visible: button.visualFocus
    }
}
