import QtQuick
import QtQuick.Controls
import Velmora.Views

// One thumbnail of the viewer's strip: the capture's picture in a 60 x 60 square, or the placeholder.
AbstractButton {
    id: thumb
    property url fileUrl
    property url picture
    property string label
    signal tapAction()

    width: 60
    height: 60
    Accessible.name: label
    padding: 0
    // A click leaves the keyboard where it was; Tab still reaches it.
    focusPolicy: Qt.TabFocus
    onClicked: thumb.tapAction()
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
    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
    FocusRing {}
}
