import QtQuick

// The camera and microphone step.
Item {
    id: root
    objectName: "camPermissionView"

    Image {
        anchors.fill: parent
        source: "qrc:/app/images/lookvault_background.svg"
        fillMode: Image.PreserveAspectCrop
        Accessible.ignored: true
    }
    Column {
        anchors.centerIn: parent
        width: 600
        spacing: 22
        Text {
            objectName: "titleLabel"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("Camera and microphone")
            color: "#121214"
            font.family: "Teodor-Light"; font.pixelSize: 35
            Accessible.role: Accessible.StaticText; Accessible.name: text
        }
        Text {
            objectName: "subtitleLabel"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: qsTr("VELMORA CAMERA draws your look on your own camera picture, and records your voice with "
                       + "your videos. Continue to let it use your camera and microphone.")
            color: "#121214"
            font.family: "Teodor-Light"; font.pixelSize: 20
            Accessible.role: Accessible.StaticText; Accessible.name: text
        }
        Text {
            objectName: "noMicrophoneNote"
            visible: step.microphoneMissing
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: qsTr("No microphone was found: your videos will have no sound.")
            color: "#121214"
            font.family: "TTHoves-Medium"; font.pixelSize: 16
            Accessible.role: Accessible.StaticText; Accessible.name: text
        }
        Item { width: 1; height: 16 }
        OnboardingButton {
            objectName: "camPermissionContinue"
            focus: true
            busy: step.blurred
            anchors.horizontalCenter: parent.horizontalCenter
            title: qsTr("Continue")
            onClicked: step.didClickContinue()
        }
    }
    OnboardingBlur { objectName: "camPermissionBlur"; shown: step.blurred }
}
