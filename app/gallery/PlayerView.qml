import QtQuick
import QtMultimedia

// Loops one video file in this place through a player its creator owns and drives: it never starts,
// pauses or mutes. Each change of the file sets the looping up again on the same player.
Item {
    id: view
    property url videoURL
    property var player
    property int gravity: VideoOutput.PreserveAspectCrop

    Accessible.role: Accessible.Animation
    Accessible.name: qsTr("Video")

    VideoOutput {
        id: output
        objectName: "playerViewOutput"
        anchors.fill: parent
        fillMode: view.gravity
    }

    function playLoopingVideo() {
        if (!player)
            return
        player.videoOutput = output
        player.loops = MediaPlayer.Infinite
        player.source = videoURL
    }

    onVideoURLChanged: playLoopingVideo()
    onPlayerChanged: playLoopingVideo()
    Component.onCompleted: playLoopingVideo()
}
