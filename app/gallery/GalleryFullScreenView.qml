import QtQuick
import QtQuick.Controls
import QtMultimedia
import Velmora.Media
import Velmora.Views

// The viewer sheet: top bar (copy, delete, close), media row with arrows, thumbnail strip, notices.
Item {
    id: root
    readonly property var vm: screen.viewModel
    readonly property bool isVideo: vm.hasCurrent && vm.currentType === 1
    readonly property bool isPhoto: vm.hasCurrent && vm.currentType === 0

    // The one player of this presentation: every video shown here plays through it, with sound.
    // Made when the first video comes on screen and kept to the end of the presentation; a sheet of
    // photos opens no audio output at all.
    property bool playerNeeded: false
    readonly property var mediaPlayer: playerLoader.item
    onIsVideoChanged: if (isVideo) playerNeeded = true
    Component.onCompleted: {
        showVideo()
        if (isVideo)
            playerNeeded = true
    }
    Loader {
        id: playerLoader
        active: root.playerNeeded
        sourceComponent: SafeMediaPlayer {
            objectName: "galleryPlayer"
            audioOutput: AudioOutput { muted: false }
        }
    }

    VisualEffectView {
        anchors.fill: parent
        blendingMode: 0
        material: 0
    }

    Column {
        anchors.fill: parent
        spacing: 0

        // Top bar.
        Item {
            width: parent.width
            height: closeButton.height
            Row {
                anchors.right: closeButton.left
                anchors.rightMargin: 5
                anchors.top: parent.top
                anchors.topMargin: 10
                spacing: 5
                BarButton {
                    objectName: "viewerDownloadButton"
                    picture: "galleryDownload"
                    label: qsTr("Copy to Downloads")
                    onClicked: vm.savePhotoToDownloads()
                }
                BarButton {
                    objectName: "viewerDeleteButton"
                    picture: "galleryDelete"
                    label: qsTr("Delete")
                    onClicked: screen.askDelete()
                }
            }
            AbstractButton {
                id: closeButton
                objectName: "viewerCloseButton"
                anchors.right: parent.right
                width: 52
                height: 52
                Accessible.name: qsTr("Close")
                padding: 0
                // A click leaves the keyboard where it was; Tab still reaches it.
                focusPolicy: Qt.TabFocus
                onClicked: screen.dismiss()
                KeyPress {}
                Rectangle {
                    anchors.centerIn: parent
                    width: 32
                    height: 32
                    radius: 16
                    color: gallery.color("GreyscaleWhite")
                    opacity: 0.6
                }
                Image {
                    anchors.centerIn: parent
                    width: 24
                    height: 24
                    source: gallery.image("close")
                    sourceSize: Qt.size(48, 48)
                }
                FocusRing {}
            }
        }

        // Media row.
        Item {
            id: mediaRow
            width: parent.width
            height: parent.height - closeButton.height - strip.height
            ArrowButton {
                objectName: "viewerPreviousButton"
                anchors.left: parent.left
                anchors.leftMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                picture: "leftArrow"
                label: qsTr("Previous")
                enabled: vm.canGoPrevious
                visible: vm.hasCurrent
                onClicked: vm.previous()
            }
            ArrowButton {
                objectName: "viewerNextButton"
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                picture: "rightArrow"
                label: qsTr("Next")
                enabled: vm.canGoNext
                visible: vm.hasCurrent
                onClicked: vm.next()
            }

            Item {
                id: media
                objectName: "viewerMedia"
                anchors.fill: parent
                anchors.leftMargin: 73
                anchors.rightMargin: 73
                anchors.topMargin: 60
                anchors.bottomMargin: 60
                visible: vm.hasCurrent

                Image {
                    id: photo
                    objectName: "viewerPhoto"
                    anchors.fill: parent
                    visible: root.isPhoto && status === Image.Ready
                    source: root.isPhoto ? vm.currentPicture : ""
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                    cache: false
                    Accessible.role: Accessible.Graphic
                    Accessible.name: qsTr("Photo")
                }
                Text {
                    objectName: "viewerPhotoError"
                    anchors.centerIn: parent
                    visible: root.isPhoto && photo.status === Image.Error
                    text: "error img ulr"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                // Made with the player and kept with it: taking the player's picture away from a running
                // pipeline (a view destroyed while a photo shows) breaks it for good in some runs. The
                // view is hidden on photos and keeps the last video's file meanwhile.
                Loader {
                    id: videoLoader
                    objectName: "viewerVideo"
                    anchors.fill: parent
                    active: root.mediaPlayer !== null
                    visible: root.isVideo
                    sourceComponent: PlayerView {
                        // Whole, as the photos are: a crop would cut the edges off the user's own video.
                        gravity: VideoOutput.PreserveAspectFit
                        videoURL: root.videoUrl
                        player: root.mediaPlayer
                        Component.onCompleted: Qt.callLater(root.resumePlayback)
                    }
                }
                Rectangle {
                    objectName: "viewerOther"
                    anchors.fill: parent
                    visible: vm.hasCurrent && vm.currentType === 2
                    color: gallery.color("GreyscaleBlack")
                    Accessible.role: Accessible.Graphic
                    Accessible.name: qsTr("File")
                }
            }
        }

        // Thumbnail strip.
        Rectangle {
            id: strip
            width: parent.width
            height: 60
            color: Qt.rgba(0.07, 0.07, 0.08, 0.4)
            ListView {
                objectName: "viewerStrip"
                anchors.fill: parent
                orientation: ListView.Horizontal
                spacing: 0
                clip: true
                model: vm.allUrl
                Accessible.role: Accessible.List
                Accessible.name: qsTr("Captures")
                delegate: SmallGalleryCellView {
                    fileUrl: model.fileUrl
                    picture: model.picture
                    label: model.fileName
                    onTapAction: vm.selectUrl(model.fileUrl)
                }
            }
        }
    }

    // Playback is decided in one place. Giving the player a new file stops it and loads the file in the
    // background; a play issued before that load has finished is lost in some runs. So the viewer only
    // asks for play once the player reports the current file loaded, and again whenever its wish changes.
    property bool inBackground: false
    readonly property bool wantsPlaying: isVideo && !inBackground
    // The video the player view shows: the current capture while it is a video, else the last one.
    property url videoUrl
    function showVideo() {
        // Read from the view model: this can run before the bindings above have heard of the change.
        if (!vm.hasCurrent || vm.currentType !== 1)
            return
        // A video coming on screen plays; only leaving the application pauses the one on screen.
        inBackground = false
        videoUrl = vm.currentUrl
        if (mediaPlayer)
            mediaPlayer.audioOutput.muted = false
    }
    Connections {
        target: vm
        function onCurrentChanged() { root.showVideo() }
    }
    function resumePlayback() {
        const p = root.mediaPlayer
        if (!p || !root.wantsPlaying || !videoLoader.item)
            return
        if (p.source.toString() !== vm.currentUrl.toString())
            return
        if (p.mediaStatus !== MediaPlayer.LoadedMedia && p.mediaStatus !== MediaPlayer.BufferedMedia)
            return
        if (p.playbackState !== MediaPlayer.PlayingState)
            p.play()
    }
    onWantsPlayingChanged: {
        if (wantsPlaying)
            Qt.callLater(resumePlayback)
        else if (mediaPlayer)
            mediaPlayer.pause()
    }
    Connections {
        target: root.mediaPlayer
        // Deferred: the player also reports a status from inside its own change of file, where a play
        // would act on the file being left.
        function onMediaStatusChanged() { Qt.callLater(root.resumePlayback) }
        function onSourceChanged() { Qt.callLater(root.resumePlayback) }
    }

    // A video pauses while the application is in the background and plays again when it comes back.
    Connections {
        target: Qt.application
        function onStateChanged() { root.inBackground = Qt.application.state !== Qt.ApplicationActive }
    }

    Loader {
        id: savedNotice
        objectName: "viewerSavedNotice"
        anchors.fill: parent
        // Closed by its button, the bar stays for its slide down.
        active: vm.showSavedAlert || (item !== null && item.closing)
        sourceComponent: SavedMediaAlert {
            text: root.isVideo ? qsTr("Video saved") : qsTr("Photo saved")
            lensId: vm.hasCurrent ? vm.currentProductId : 0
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
        objectName: "viewerDeletedNotice"
        anchors.centerIn: parent
        active: vm.showDeletedAlert
        sourceComponent: BlurAlertView {
            text: vm.deletedType === 1 ? qsTr("Video deleted") : qsTr("Photo deleted")
        }
    }

    component BarButton: AbstractButton {
        id: bar
        property string picture
        property string label
        width: 32
        height: 32
        Accessible.name: label
        padding: 0
        // A click leaves the keyboard where it was; Tab still reaches it.
        focusPolicy: Qt.TabFocus
        KeyPress {}
        Image {
            anchors.fill: parent
            source: gallery.image(bar.picture)
            sourceSize: Qt.size(64, 64)
        }
        HoverHandler {
            cursorShape: Qt.PointingHandCursor
        }
        FocusRing {}
    }

    component ArrowButton: AbstractButton {
        id: arrow
        property string picture
        property string label
        width: 48
        height: 48
        opacity: enabled ? 1 : 0.3
        Accessible.name: label
        padding: 0
        // A click leaves the keyboard where it was; Tab still reaches it.
        focusPolicy: Qt.TabFocus
        KeyPress {}
        Image {
            anchors.fill: parent
            source: gallery.image(arrow.picture)
        }
        HoverHandler {
            cursorShape: Qt.PointingHandCursor
        }
        FocusRing {}
    }
}
