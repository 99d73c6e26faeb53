import QtQuick
import QtMultimedia
import Velmora.Media

// The welcome window: the intro video beside the greeting, and the way into onboarding.
Item {
    id: root
    objectName: "welcomeView"

    Image {
        anchors.fill: parent
        source: "qrc:/app/images/lookvault_background.svg"
        fillMode: Image.PreserveAspectCrop
        Accessible.ignored: true
    }
    Rectangle {
        id: girl
        objectName: "girlImageView"
        x: 40; y: 60; width: 380; height: 480
        radius: 12
        clip: true
        color: "transparent"
        Accessible.role: Accessible.Animation
        Accessible.name: "VELMORA CAMERA intro video"
        // The player before its output: children go in order, and a player must go while its output
        // is still whole.
        SafeMediaPlayer {
            id: introPlayer
            objectName: "introPlayer"
            source: "qrc:/app/Intro.mp4"
            loops: MediaPlayer.Infinite
            videoOutput: intro
        }
        VideoOutput {
            id: intro
            objectName: "introVideo"
            anchors.fill: parent
            fillMode: VideoOutput.PreserveAspectCrop
            opacity: 0
            readonly property int playbackState: introPlayer.playbackState
            Component.onCompleted: { introPlayer.play(); fade.start() }
            NumberAnimation on opacity { id: fade; running: false; to: 1; duration: 300 }
        }
    }
    Column {
        x: 460; width: 400
        anchors.verticalCenter: parent.verticalCenter
        spacing: 18
        Text {
            objectName: "titleLabel"
            width: parent.width
            text: qsTr("Welcome to VELMORA CAMERA")
            wrapMode: Text.WordWrap
            color: "#121214"
            font.family: "Teodor-Light"; font.pixelSize: 35
            Accessible.role: Accessible.StaticText; Accessible.name: text
        }
        Text {
            objectName: "subtitleLabel1"
            width: parent.width
            text: qsTr("Wear digital looks in your video calls.")
            wrapMode: Text.WordWrap
            color: "#121214"
            font.family: "Teodor-Light"; font.pixelSize: 20
            Accessible.role: Accessible.StaticText; Accessible.name: text
        }
        Text {
            objectName: "subtitleLabel2"
            width: parent.width
            text: qsTr("A few short steps set up the VELMORA CAMERA for you.")
            wrapMode: Text.WordWrap
            color: "#121214"
            font.family: "Teodor-Light"; font.pixelSize: 20
            Accessible.role: Accessible.StaticText; Accessible.name: text
        }
        Item { width: 1; height: 20 }
        OnboardingButton {
            objectName: "welcomeContinue"
            focus: true
            title: qsTr("Continue")
            onClicked: step.didClickContinue()
        }
    }
}
