import QtQuick

// One capture of the grid: the photo (or a video's preview) filling the square; over it, while the pointer
// is on the tile, open, copy to Downloads and delete.
Item {
    id: cell
    property url fileUrl
    property int fileType: 2
    property url picture
    property string fileName
    property real cellSize: 217
    readonly property bool isHighlighted: hover.hovered
    readonly property string kind: fileType === 0 ? qsTr("Photo") : fileType === 1 ? qsTr("Video") : qsTr("File")

    objectName: "galleryCell"
    width: cellSize
    height: cellSize
    clip: true
    Accessible.role: Accessible.Graphic
    Accessible.name: kind + " " + fileName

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
    MouseArea {
        objectName: "galleryCellPicture"
        anchors.fill: parent
        enabled: image.status === Image.Ready
        cursorShape: Qt.PointingHandCursor
        onClicked: cell.previewAction()
        Accessible.role: Accessible.Button
        Accessible.name: qsTr("Open %1").arg(cell.kind)
        Accessible.onPressAction: cell.previewAction()
    }

    Row {
        objectName: "galleryCellButtons"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 10
        anchors.rightMargin: 10
        spacing: 5
        opacity: cell.isHighlighted ? 1 : 0
        enabled: cell.isHighlighted
        CellButton {
            objectName: "galleryPreviewButton"
            picture: "galleryPreview"
            label: qsTr("Open in viewer")
            onClicked: cell.previewAction()
        }
        CellButton {
            objectName: "galleryDownloadButton"
            picture: "galleryDownload"
            label: qsTr("Copy to Downloads")
            onClicked: screen.viewModel.savePhotoToDownloads(cell.fileUrl)
        }
        CellButton {
            objectName: "galleryDeleteButton"
            picture: "galleryDelete"
            label: qsTr("Delete")
            onClicked: screen.askDelete(cell.fileUrl, cell.fileType)
        }
    }

    function previewAction() {
        screen.viewModel.currentUrl = cell.fileUrl
        screen.viewModel.showPreview = true
    }

    component CellButton: Item {
        id: button
        property string picture
        property string label
        signal clicked()
        width: 24
        height: 24
        Accessible.role: Accessible.Button
        Accessible.name: label
        Accessible.onPressAction: if (enabled) button.clicked()
        Image {
            anchors.fill: parent
            source: gallery.image(button.picture)
            sourceSize: Qt.size(48, 48)
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: button.clicked()
        }
    }
}
