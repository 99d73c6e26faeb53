import QtQuick

// Onboarding's last step: install the camera, or skip it for now.
Item {
    id: root
    objectName: "extPermissionView"

    Image {
        anchors.fill: parent
        source: "qrc:/app/images/lookvault_background.svg"
        fillMode: Image.PreserveAspectCrop
        Accessible.ignored: true
    }
    Column {
        anchors.centerIn: parent
        width: 620
        spacing: 22
        Text {
            objectName: "titleLabel1"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: qsTr("Install the VELMORA CAMERA so that your call programs can show your look.")
            color: "#121214"
            font.family: "Teodor-Light"; font.pixelSize: 20
            Accessible.role: Accessible.StaticText; Accessible.name: text
        }
        Text {
            objectName: "titleLabel2"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: qsTr("It is installed for you alone, starts with your session, and can be removed from the "
                       + "application menu at any time.")
            color: "#121214"
            font.family: "Teodor-Light"; font.pixelSize: 20
            Accessible.role: Accessible.StaticText; Accessible.name: text
        }
        Text {
            objectName: "runsBesideLabel"
            width: parent.width
            visible: step.runsBesideApplication
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: qsTr("VELMORA CAMERA already runs beside the application, but it is not installed yet: "
                       + "\"Install camera\" makes it start with your session.")
            color: "#121214"
            font.family: "Teodor-Light"; font.pixelSize: 16
            Accessible.role: Accessible.StaticText; Accessible.name: text
        }
        Item { width: 1; height: 16 }
        OnboardingButton {
            objectName: "installContinue"
            focus: true
            busy: step.blurred
            anchors.horizontalCenter: parent.horizontalCenter
            title: qsTr("Install camera")
            onClicked: step.didClickContinue()
        }
        OnboardingButton {
            objectName: "skipInstall"
            busy: step.blurred
            anchors.horizontalCenter: parent.horizontalCenter
            secondary: true
            title: qsTr("Skip for now")
            onClicked: step.didClickSkipInstall()
        }
    }
    OnboardingBlur { objectName: "extPermissionBlur"; shown: step.blurred }
}
