import QtQuick
import Velmora.Views

// A zoom button of the gallery: its picture padded by 20 points; invisible and inert at its limit.
Item {
    id: button
    property string picture
    property string label
    property bool shown: true
    signal clicked()

    width: icon.implicitWidth + 40
    height: icon.implicitHeight + 40
    opacity: shown ? 1 : 0
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.focusable: shown
    Accessible.onPressAction: button.clicked()
    KeyPress {}

    Image {
        id: icon
        anchors.centerIn: parent
        source: gallery.image(button.picture)
    }
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
    Rectangle {
        anchors.fill: icon
        anchors.margins: -4
        radius: 4
        visible: button.activeFocus && button.shown
        color: "transparent"
        border.width: 2
        border.color: gallery.color("GreyscaleBlack")
        Accessible.ignored: true
    }
}
