import QtQuick

// The privacy-consent window: the consent sentence with its two links.
Item {
    id: root
    objectName: "consentView"

    Image {
        anchors.fill: parent
        source: "qrc:/app/images/lookvault_background.svg"
        fillMode: Image.PreserveAspectCrop
        Accessible.ignored: true
    }
    Column {
        anchors.centerIn: parent
        width: 620
        spacing: 36
        Text {
            objectName: "consentTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Privacy notice")
            color: "#121214"
            font.family: "Teodor-Light"; font.pixelSize: 35
            Accessible.role: Accessible.StaticText; Accessible.name: text
        }
        Text {
            objectName: "bodyTextview"
            width: parent.width
            text: step.consentText
            textFormat: Text.RichText
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            lineHeightMode: Text.FixedHeight
            lineHeight: 27
            color: "#121214"
            font.family: "Teodor-Light"; font.pixelSize: 21
            linkColor: "#121214"
            onLinkActivated: (link) => step.openLink(link)
            Accessible.role: Accessible.StaticText
            Accessible.name: step.string
            HoverHandler { cursorShape: parent.hoveredLink ? Qt.PointingHandCursor : Qt.ArrowCursor }
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 16
            OnboardingButton {
                objectName: "privacyPolicyLink"
                secondary: true
                title: step.ppName
                visible: step.ppLink.length > 0
                onClicked: step.openLink(step.ppLink)
            }
            OnboardingButton {
                objectName: "termsLink"
                secondary: true
                title: step.tosName
                visible: step.tosLink.length > 0
                onClicked: step.openLink(step.tosLink)
            }
        }
        OnboardingButton {
            objectName: "consentContinue"
            focus: true
            anchors.horizontalCenter: parent.horizontalCenter
            title: qsTr("I agree, continue")
            onClicked: step.didClickContinue()
        }
    }
}
