import QtQuick
import Velmora.Views

// One capture of the grid: the photo (or a video's preview) filling the square, a play mark on videos; over
// it, while the pointer is on the tile or the keyboard is in it, open, copy to Downloads and delete.
// Keyboard: the tile, its copy and its delete are three stops of the gallery's Tab order (`focusStop`);
// Enter or Space on the tile opens it, Delete asks to delete it.
Item {
    id: cell
    property url fileUrl
    property int fileType: 2
    property url picture
    property string fileName
    property real cellSize: 217
    // The tile's first stop in the gallery's Tab order; its copy and delete are the next two.
    property int focusStop: -1
    readonly property bool isHighlighted: hover.hovered
    readonly property bool keyboardInside: activeFocus || downloadButton.activeFocus || deleteButton.activeFocus
    readonly property string kind: fileType === 0 ? qsTr("Photo") : fileType === 1 ? qsTr("Video") : qsTr("File")

    objectName: "galleryCell"
    width: cellSize
    height: cellSize
    clip: true
    Accessible.role: Accessible.ListItem
    Accessible.name: kind + " " + fileName
    Accessible.focusable: true

    // As a click: the plain square of an unreadable file opens nothing.
    KeyPress {
        onActivated: if (image.status === Image.Ready) cell.previewAction()
    }
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Delete) {
            cell.deleteAction()
            event.accepted = true
        }
    }

    // 0: the tile, 1: its copy, 2: its delete.
    function focusPart(part) {
        const target = part === 1 ? downloadButton : part === 2 ? deleteButton : cell
        target.forceActiveFocus(Qt.TabFocusReason)
    }

    HoverHandler { id: hover }

    Image {
        id: image
        anchors.fill: parent
        source: cell.picture
        sourceSize: Qt.size(cell.cellSize * 2, cell.cellSize * 2)
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        cache: false
        visible: status === Image.Ready
        Accessible.ignored: true
    }
    // Other files, unreadable files and missing previews: a plain square that opens nothing.
    Rectangle {
        objectName: "galleryCellPlaceholder"
        anchors.fill: parent
        visible: image.status !== Image.Ready
        color: gallery.color("GreyscaleBlack")
        Accessible.ignored: true
    }
    // A video is told from a photo at a glance, whether or not its preview is there; the tile's name
    // already says "Video" to a screen reader.
    Image {
        objectName: "galleryVideoMark"
        visible: cell.fileType === 1
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: Math.round(width / 3)
        width: Math.round(Math.min(32, Math.max(18, cell.cellSize / 6)))
        height: width
        source: gallery.image("galleryVideoMark")
        sourceSize: Qt.size(64, 64)
        Accessible.ignored: true
    }
    MouseArea {
        objectName: "galleryCellPicture"
        anchors.fill: parent
        enabled: image.status === Image.Ready
        cursorShape: Qt.PointingHandCursor
        onClicked: cell.previewAction()
        Accessible.role: Accessible.Button
        Accessible.name: qsTr("Open %1").arg(cell.kind)
        Accessible.onPressAction: cell.previewAction()
        KeyPress {}
    }
    FocusRing {
        anchors.fill: parent
        visible: cell.activeFocus
    }

    // Shown to the pointer and to the keyboard; a screen reader finds and presses them at any time. The
    // pointer can click them only while it is over the tile.
    Row {
        objectName: "galleryCellButtons"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 10
        anchors.rightMargin: 10
        spacing: 5
        opacity: cell.isHighlighted || cell.keyboardInside ? 1 : 0
        CellButton {
            objectName: "galleryPreviewButton"
            picture: "galleryPreview"
            label: qsTr("Open in viewer")
            pointerOn: cell.isHighlighted
            onClicked: cell.previewAction()
        }
        CellButton {
            id: downloadButton
            objectName: "galleryDownloadButton"
            picture: "galleryDownload"
            label: qsTr("Copy to Downloads")
            pointerOn: cell.isHighlighted
            focusStop: cell.focusStop + 1
            onClicked: screen.viewModel.savePhotoToDownloads(cell.fileUrl)
        }
        CellButton {
            id: deleteButton
            objectName: "galleryDeleteButton"
            picture: "galleryDelete"
            label: qsTr("Delete")
            pointerOn: cell.isHighlighted
            focusStop: cell.focusStop + 2
            onClicked: cell.deleteAction()
        }
    }

    function previewAction() {
        screen.viewModel.currentUrl = cell.fileUrl
        screen.viewModel.showPreview = true
    }

    function deleteAction() {
        screen.askDelete(cell.fileUrl, cell.fileType)
    }

    // Dark outside, light inside: seen against the light page round the tiles and against any picture.
    component FocusRing: Rectangle {
        color: "transparent"
        border.width: 3
        border.color: gallery.color("GreyscaleBlack")
        Accessible.ignored: true
        Rectangle {
            anchors.fill: parent
            anchors.margins: 3
            radius: Math.max(0, parent.radius - 3)
            color: "transparent"
            border.width: 2
            border.color: gallery.color("GreyscaleWhite")
        }
    }

    component CellButton: Item {
        id: button
        property string picture
        property string label
        property int focusStop: -1
        // The pointer is over the tile: only then can it click.
        property bool pointerOn: false
        signal clicked()
        width: 24
        height: 24
        Accessible.role: Accessible.Button
        Accessible.name: label
        Accessible.focusable: true
        Accessible.onPressAction: button.clicked()
        KeyPress {}
        Image {
            anchors.fill: parent
            source: gallery.image(button.picture)
            sourceSize: Qt.size(48, 48)
        }
        MouseArea {
            anchors.fill: parent
            enabled: button.pointerOn
            cursorShape: Qt.PointingHandCursor
            onClicked: button.clicked()
        }
        FocusRing {
            anchors.fill: parent
            anchors.margins: -3
            radius: width / 2
            visible: button.activeFocus
        }
    }
}
