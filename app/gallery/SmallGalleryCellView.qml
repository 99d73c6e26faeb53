import QtQuick
import Velmora.Views

// One thumbnail of the viewer's strip: the capture's picture in a 60 x 60 square, or the placeholder.
Item {
    id: thumb
    property url fileUrl
    property url picture
    property string label
    signal tapAction()

    width: 60
    height: 60
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: thumb.tapAction()
    KeyPress {}

    Image {
        id: placeholder
        anchors.fill: parent
        source: gallery.image("profilePlaceholder")
        visible: image.status !== Image.Ready
    }
    Image {
        id: image
        anchors.fill: parent
        source: thumb.picture
        sourceSize: Qt.size(120, 120)
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        cache: false
        clip: true
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: thumb.tapAction()
    }
}
