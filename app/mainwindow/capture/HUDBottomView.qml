import QtQuick
import QtQuick.Controls
import Velmora.Views

// The capture bar: three layers in one 80-high strip, all centred. Where the strip is too narrow for the
// look switch and the wear-in button beside the capture buttons (a small window, a large scale), those two
// go to a row of their own above. The bar object ("bar") holds every state and decides; this file only
// draws it.
Item {
    id: root
    objectName: "hudBottomViewRoot"

    readonly property int stripHeight: 80
    readonly property int topRowHeight: 50
    readonly property int gap: 8
    // The capture buttons with the timer menu closed, as the row below lays them out.
    readonly property real captureWidth: 2 * (10 + 48) + 60 + 2 * captureRow.spacing
    readonly property real besideCapture: (width - captureWidth) / 2
    readonly property bool wrapped: lookRow.anchors.leftMargin + lookRow.implicitWidth + gap > besideCapture
                                    || wearIn.anchors.rightMargin + wearIn.implicitWidth + gap > besideCapture
    implicitHeight: wrapped ? topRowHeight + stripHeight : stripHeight

    readonly property bool isNormal: bar.hudState === 0
    readonly property bool isRecording: bar.hudState === 1
    readonly property bool isPhotoCountdown: bar.hudState === 2

    component PlainButton: Button {
        id: plain
        flat: true
        padding: 0
        background: null
        focusPolicy: Qt.NoFocus
        Accessible.role: Accessible.Button
        Accessible.name: text
        KeyPress {}
        HoverHandler {
            cursorShape: Qt.PointingHandCursor
        }
    }

    // Top row: look switch and its label on the left, the wear-in button on the right.
    Item {
        id: topRow
        objectName: "topRow"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: root.wrapped ? root.topRowHeight : root.stripHeight
        opacity: root.isNormal ? 1 : 0
        enabled: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.InQuad } }

        Row {
            id: lookRow
            anchors.left: parent.left
            anchors.leftMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            Switch {
                id: lookToggle
                objectName: "lookToggle"
                anchors.verticalCenter: parent.verticalCenter
                checked: bar.enableVelmoraLook
                palette.highlight: theme.color("GreyscaleBlack")
                onToggled: bar.enableVelmoraLook = checked
                Accessible.name: qsTr("VELMORA ME look")
                KeyPress {}
                HoverHandler { cursorShape: Qt.PointingHandCursor }
            }
            Text {
                objectName: "lookLabel"
                leftPadding: 4
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("VELMORA ME")
                font: theme.font("TTHoves-Regular", 14)
                color: theme.color("GreyscaleBlack")
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        // The look switch and the timer take no mouse while the bar takes none (the keyboard stays on them
        // and still presses them); the wear-in and capture buttons decide on each press (bar.answersPress).
        MouseShield { anchors.fill: lookRow; shielding: !bar.allowsHitTesting }
        PlainButton {
            id: wearIn
            objectName: "wearInButton"
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("wear in").toUpperCase()
            onClicked: if (bar.answersPress()) bar.wearInTap()
            contentItem: Rectangle {
                implicitWidth: wearRow.implicitWidth + 24
                implicitHeight: wearRow.implicitHeight + 20
                radius: height / 2
                color: theme.color("TransparentWhite60")
                Row {
                    id: wearRow
                    anchors.centerIn: parent
                    spacing: 4
                    Text {
                        rightPadding: 6
                        anchors.verticalCenter: parent.verticalCenter
                        text: wearIn.text
                        font: theme.font("TTHoves-Regular", 14)
                        color: theme.color("GreyscaleBlack")
                        Accessible.ignored: true
                    }
                    Image {
                        source: theme.image("zoom_button4"); sourceSize: Qt.size(16, 16)
                        anchors.verticalCenter: parent.verticalCenter
                        Accessible.ignored: true
                    }
                    Image {
                        source: theme.image("gmeet_button3"); sourceSize: Qt.size(18, 18)
                        anchors.verticalCenter: parent.verticalCenter
                        Accessible.ignored: true
                    }
                    Image {
                        source: theme.image("teams_button1"); sourceSize: Qt.size(18, 18)
                        anchors.verticalCenter: parent.verticalCenter
                        Accessible.ignored: true
                    }
                }
            }
        }
    }

    // Recording indicator: a blinking dot and the recording clock, left of the stop button. The clock keeps
    // the bar's dark text colour; a light capsule under the row, like the wear-in button's face, keeps it
    // readable over the camera picture behind the bar.
    Rectangle {
        objectName: "recordingIndicatorBackground"
        visible: recordingIndicator.visible
        anchors.centerIn: recordingIndicator
        width: recordingIndicator.width + 20
        height: recordingIndicator.height + 12
        radius: height / 2
        color: theme.color("TransparentWhite60")
    }
    Row {
        id: recordingIndicator
        objectName: "recordingIndicator"
        visible: root.isRecording
        spacing: 6
        anchors.verticalCenter: captureRow.verticalCenter
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.horizontalCenterOffset: -(180 + width) / 2
        Rectangle {
            id: dot
            objectName: "recordingDot"
            width: 8; height: 8; radius: 4
            anchors.verticalCenter: parent.verticalCenter
            color: theme.color("LemonYellow")
            Accessible.role: Accessible.Indicator
            Accessible.name: qsTr("Recording")
            // The same 0.85 s ease-in-out pulse, in ten steps a second: an animation redraws the whole bar
            // at the display's rate, which a machine drawing in software pays for in the page's own frame
            // rate while it records.
            Timer {
                property real phase: 0
                interval: 100
                repeat: true
                running: recordingIndicator.visible
                onRunningChanged: {
                    phase = 0
                    dot.opacity = 1
                }
                onTriggered: {
                    phase = (phase + interval / 850) % 2
                    const t = phase < 1 ? phase : 2 - phase
                    const eased = t < 0.5 ? 2 * t * t : 1 - Math.pow(2 - 2 * t, 2) / 2
                    dot.opacity = 1 - 0.99 * eased
                }
            }
        }
        Text {
            objectName: "recordingTimeText"
            text: bar.videoRecordingTime
            font: theme.font("TTHoves-Regular", 14)
            color: theme.color("GreyscaleBlack")
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    // Capture row: timer group, video button in the middle, photo button.
    Row {
        id: captureRow
        objectName: "captureRow"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.bottom
        anchors.verticalCenterOffset: -root.stripHeight / 2
        spacing: 5
        layoutDirection: Qt.LeftToRight

        // Timer group: the menu slides out to the left of the timer button, which covers its right end.
        Item {
            width: timerMenu.width
            height: 60
            Rectangle {
                id: timerMenu
                objectName: "timerMenu"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                height: 48
                width: (bar.showTimer ? timerOptions.implicitWidth : 0) + 10 + 48
                radius: 40
                clip: true
                color: Qt.rgba(1, 1, 1, 0.7)
                opacity: bar.showTimer ? 1 : 0
                visible: opacity > 0
                Behavior on width { NumberAnimation { duration: 250; easing.type: Easing.InQuad } }
                Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.InQuad } }
                Row {
                    id: timerOptions
                    x: 5
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 0
                    Repeater {
                        model: [{label: "off", seconds: 0}, {label: "3S", seconds: 3}, {label: "10S", seconds: 10}]
                        PlainButton {
                            objectName: "timerOption" + modelData.label
                            text: qsTr(modelData.label).toUpperCase()
                            enabled: bar.showTimer
                            onClicked: bar.selectTimer(modelData.seconds)
                            contentItem: Text {
                                padding: 8
                                text: parent.text
                                font: theme.font(bar.timerType === modelData.seconds ? "TTHoves-Medium"
                                                                                     : "TTHoves-Regular", 14)
                                color: theme.color("GreyscaleBlack")
                                Accessible.ignored: true
                            }
                        }
                    }
                }
            }
            PlainButton {
                id: timerButton
                objectName: "timerButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Timer")
                opacity: root.isNormal ? 1 : 0
                enabled: opacity > 0
                Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.InQuad } }
                onClicked: bar.timerTap()
                contentItem: Image {
                    source: theme.image("timerIcon2")
                    sourceSize: Qt.size(48, 48)
                    opacity: bar.showTimer ? 1.0 : 0.8
                    Accessible.ignored: true
                }
            }
            MouseShield { shielding: !bar.allowsHitTesting }
        }

        PlainButton {
            id: videoButton
            objectName: "videoButton"
            anchors.verticalCenter: parent.verticalCenter
            text: root.isRecording ? qsTr("Stop recording") : qsTr("Record video")
            opacity: root.isPhotoCountdown ? 0 : 1
            enabled: opacity > 0 && !bar.countdownRunning
            Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.InQuad } }
            onClicked: if (bar.answersPress()) bar.videoTap()
            contentItem: Item {
                implicitWidth: 60
                implicitHeight: 60
                Rectangle {
                    anchors.fill: parent
                    visible: root.isRecording
                    radius: 30
                    color: theme.color("TransparentWhite60")
                    Rectangle {
                        anchors.centerIn: parent
                        width: 25; height: 25; radius: 5
                        color: theme.color("LemonYellow")
                    }
                }
                Image {
                    anchors.fill: parent
                    visible: !root.isRecording
                    source: theme.image("makeVideo2")
                    sourceSize: Qt.size(60, 60)
                    opacity: 0.9
                    Accessible.ignored: true
                }
            }
        }

        Item {
            width: timerMenu.width
            height: 60
            PlainButton {
                id: photoButton
                objectName: "photoButton"
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Take photo")
                opacity: root.isNormal ? 1 : 0
                enabled: opacity > 0 && !bar.countdownRunning
                Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.InQuad } }
                onClicked: if (bar.answersPress()) bar.photoTap()
                contentItem: Image {
                    source: theme.image("makePhoto2")
                    sourceSize: Qt.size(48, 48)
                    opacity: 0.9
                    Accessible.ignored: true
                }
            }
        }
    }
}
