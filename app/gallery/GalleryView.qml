import QtQuick

// The gallery tab: grid newest first, shade, empty state, zoom bar, saved and deleted notices.
Item {
    id: root
    readonly property var vm: screen.viewModel
    readonly property bool empty: vm.files.count === 0
    readonly property string kindWord: screen.currentIsVideo ? "Video" : "Photo"

    // Keyboard. The QQuickWidget hands Tab and Shift+Tab here (GalleryView): the stops are each tile, its copy
    // and its delete, newest first, then the zoom buttons that can act; the empty state has its button only.
    // False at either end, where the keyboard leaves the gallery.
    readonly property int stopCount: root.empty ? 1 : vm.files.count * 3 + 2
    function currentStop() {
        const item = root.Window.activeFocusItem
        return item && typeof item.focusStop === "number" ? item.focusStop : -1
    }
    function moveFocus(forward) {
        let stop = currentStop()
        if (stop < 0)
            stop = forward ? -1 : root.stopCount
        return moveFocusFrom(stop, forward)
    }
    function enterFocus(forward) {
        return moveFocusFrom(forward ? -1 : root.stopCount, forward)
    }
    function moveFocusFrom(stop, forward) {
        for (;;) {
            stop += forward ? 1 : -1
            if (stop < 0 || stop >= root.stopCount)
                return false
            if (focusOnStop(stop))
                return true
        }
    }
    function focusOnStop(stop) {
        if (root.empty) {
            explore.forceActiveFocus(Qt.TabFocusReason)
            return true
        }
        const files = vm.files.count * 3
        if (stop >= files) {
            const button = stop === files ? zoomIn : zoomOut
            if (!button.shown)
                return false
            button.forceActiveFocus(Qt.TabFocusReason)
            return true
        }
        const index = Math.floor(stop / 3)
        grid.positionViewAtIndex(index, GridView.Contain)
        const slot = grid.itemAtIndex(index)
        if (!slot)
            return false
        slot.cell.focusPart(stop % 3)
        return true
    }

    GridView {
        id: grid
        objectName: "galleryGrid"
        anchors.fill: parent
        visible: !root.empty
        clip: true
        model: vm.files
        // As many cells of the side as fit in a row, at least one; each row shares the width.
        readonly property real side: screen.cellSide
        readonly property int perRow: Math.max(1, Math.floor((width + 0.001) / side))
        cellWidth: width / perRow
        cellHeight: side
        boundsBehavior: Flickable.StopAtBounds
        Accessible.role: Accessible.List
        Accessible.name: qsTr("Gallery")
        onCountChanged: positionViewAtBeginning()

        delegate: Item {
            property alias cell: cellView
            width: grid.cellWidth
            height: grid.cellHeight
            GalleryCellView {
                id: cellView
                anchors.centerIn: parent
                focusStop: index * 3
                onKeyboardInsideChanged: if (keyboardInside) grid.positionViewAtIndex(index, GridView.Contain)
                fileUrl: model.fileUrl
                fileType: model.fileType
                picture: model.picture
                fileName: model.fileName
                cellSize: grid.side
            }
        }
    }

    // The shade along the bottom edge; clicks pass through to the cells.
    Image {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 137
        source: gallery.image("bottomGradient")
        fillMode: Image.Stretch
        enabled: false
        Accessible.ignored: true
    }

    Column {
        objectName: "galleryEmptyState"
        visible: root.empty
        anchors.fill: parent
        Item { width: 1; height: (parent.height - emptyText.height - explore.height) / 2 }
        Text {
            id: emptyText
            objectName: "galleryEmptyText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: qsTr("You don't have photos/videos yet")
            color: gallery.color("GreyscaleBlack")
            font: gallery.font("Teodor-Light", 25)
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Item { width: 1; height: (parent.height - emptyText.height - explore.height) / 2 }
        ExploreLookvaultButton {
            id: explore
            readonly property int focusStop: 0
            // The gallery hands out its own stops: none in Qt's own Tab chain.
            focusPolicy: Qt.NoFocus
            anchors.horizontalCenter: parent.horizontalCenter
            bottomPadding: 54
            onClicked: screen.exploreLookvault()
        }
    }

    Item {
        id: zoomBar
        visible: !root.empty
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: zoomIn.height
        ZoomButton {
            id: zoomIn
            readonly property int focusStop: vm.files.count * 3
            objectName: "zoomInButton"
            anchors.left: parent.left
            picture: "zoom in"
            label: qsTr("zoom in")
            shown: screen.countCells > 1
            onClicked: screen.zoomIn()
        }
        ZoomButton {
            id: zoomOut
            readonly property int focusStop: vm.files.count * 3 + 1
            objectName: "zoomOutButton"
            anchors.right: parent.right
            picture: "zoom out"
            label: qsTr("zoom out")
            shown: screen.countCells < screen.rowItemsLimit
            onClicked: screen.zoomOut()
        }
    }

    // The notices take their text and look id once, when they come on screen.
    Loader {
        id: savedNotice
        objectName: "gallerySavedNotice"
        anchors.fill: parent
        // Closed by its button, the bar stays for its slide down.
        active: vm.showSavedAlert || (item !== null && item.closing)
        sourceComponent: SavedMediaAlert {
            text: root.kindWord === "Video" ? qsTr("Video saved") : qsTr("Photo saved")
            lensId: screen.productIdOfCurrentUrl
            onCloseAlert: vm.showSavedAlert = false
        }
    }
    Connections {
        target: vm
        function onShowSavedAlertChanged() {
            if (vm.showSavedAlert && savedNotice.item && savedNotice.item.closing)
                savedNotice.item.comeOnScreen()
        }
    }

    Loader {
        objectName: "galleryDeletedNotice"
        anchors.centerIn: parent
        active: vm.showDeletedAlert
        sourceComponent: BlurAlertView {
            text: root.kindWord === "Video" ? qsTr("Video deleted") : qsTr("Photo deleted")
        }
    }
}
