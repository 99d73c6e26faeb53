import QtQuick
import QtQuick.Controls
import Velmora.Views

// A zoom button of the gallery: its picture padded by 20 points; invisible and inert at its limit.
AbstractButton {
    id: button
    property string picture
    property string label
    property bool shown: true

    width: icon.implicitWidth + 40
    height: icon.implicitHeight + 40
    padding: 0
    opacity: shown ? 1 : 0
    // The gallery hands out its own stops (GalleryView.qml): Qt's own Tab chain would fight it at its ends,
    // and a click leaves the keyboard where it was.
    focusPolicy: Qt.NoFocus
    hoverEnabled: true
    Accessible.name: label
    Accessible.focusable: shown
    KeyPress {}

    Image {
        id: icon
        anchors.centerIn: parent
        source: gallery.image(button.picture)
    }
    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
    Rectangle {
        objectName: "focusRing"
        anchors.fill: icon
        anchors.margins: -4
        radius: 4
        visible: button.visualFocus && button.shown
        color: "transparent"
        border.width: 2
        border.color: gallery.color("GreyscaleBlack")
        Accessible.ignored: true
    }
}
