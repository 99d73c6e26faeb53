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
        // A link no browser opened: its address, to copy into a browser by hand.
        Column {
            objectName: "linkAddressBox"
            visible: step.addressToCopy.length > 0
            width: parent.width
            spacing: 10
            Text {
                objectName: "linkAddressNote"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: qsTr("No browser could be opened. Open this address in a browser:")
                color: "#121214"
                font.family: "TTHoves-Regular"; font.pixelSize: 15
                Accessible.role: Accessible.StaticText; Accessible.name: text
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 12
                Rectangle {
                    width: 420; height: 36
                    radius: 8
                    color: "#FFFFFF"
                    border.color: "#121214"; border.width: 1
                    anchors.verticalCenter: parent.verticalCenter
                    // Where the keyboard is, as on the buttons.
                    Rectangle {
                        objectName: "linkAddressFocusRing"
                        anchors.fill: parent
                        anchors.margins: -4
                        radius: 12
                        color: "transparent"
                        border.color: "#3D7BFD"
                        border.width: 2
                        visible: addressField.activeFocus
                    }
                    TextInput {
                        id: addressField
                        objectName: "linkAddressField"
                        anchors.fill: parent
                        anchors.leftMargin: 10; anchors.rightMargin: 10
                        verticalAlignment: TextInput.AlignVCenter
                        clip: true
                        readOnly: true
                        selectByMouse: true
                        activeFocusOnTab: visible
                        text: step.addressToCopy
                        color: "#121214"
                        font.family: "TTHoves-Regular"; font.pixelSize: 14
                        Accessible.role: Accessible.EditableText
                        Accessible.name: qsTr("Link address")
                        Accessible.description: text
                    }
                }
                OnboardingButton {
                    objectName: "copyLinkAddress"
                    secondary: true
                    width: 120
                    title: qsTr("Copy")
                    Accessible.name: qsTr("Copy the link address")
                    onClicked: step.copyAddress()
                }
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
