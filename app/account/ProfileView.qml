import QtQuick
import QtQuick.Controls
import Velmora.Views

// The profile panel's content; `profile` is the ProfileView that hosts it.
Item {
    id: root
    objectName: "profilePanel"

    readonly property color greyscaleWhite: "#F6F6F4"
    readonly property color greyscaleBlack: "#121214"
    readonly property color greyscaleGrey: "#8E8E93"

    // Stands for the "LooksBG" picture.
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#EDEBE6" }
            GradientStop { position: 1.0; color: "#DCD8D0" }
        }
    }

    Column {
        id: content
        anchors { fill: parent; margins: 16 }
        spacing: 20

        Item {
            width: parent.width
            height: 52
            Text {
                objectName: "profileTitle"
                anchors { horizontalCenter: parent.horizontalCenter; top: parent.top }
                text: "Settings"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: root.greyscaleBlack
                font.family: "Teodor-Light"
                font.pixelSize: 25
            }
            AbstractButton {
                objectName: "closeProfileButton"
                anchors { right: parent.right; top: parent.top }
                width: 32
                height: 32
                padding: 0
                // A click leaves the keyboard where it was; Tab still reaches it.
                focusPolicy: Qt.TabFocus
                Accessible.name: "Close"
                onClicked: profile.closeProfile()
                KeyPress {}
                Text {
                    anchors.centerIn: parent
                    text: "\u2715"
                    font.pixelSize: 18
                    color: root.greyscaleBlack
                }
                HoverHandler {
                    cursorShape: Qt.PointingHandCursor
                }
                FocusRing {}
            }
        }

        Item {
            objectName: "avatar"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 56
            height: 56
            Accessible.role: Accessible.Graphic
            Accessible.name: "Avatar"
            Image {
                anchors.fill: parent
                visible: profile.avatarSource.length > 0
                source: profile.avatarSource
                cache: false
            }
            // Stands for the "profilePlaceholder" picture.
            Rectangle {
                anchors.fill: parent
                visible: profile.avatarSource.length === 0
                color: "#D1CEC7"
                Text {
                    anchors.centerIn: parent
                    text: "\u263A"
                    font.pixelSize: 30
                    color: root.greyscaleWhite
                }
            }
        }

        Text {
            objectName: "profileName"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: profile.viewModel.name
            color: root.greyscaleBlack
            font.family: "Teodor-Light"
            font.pixelSize: 25
            elide: Text.ElideRight
            Accessible.role: Accessible.StaticText
            Accessible.name: text.length > 0 ? text : "No name"
        }

        Rectangle {
            width: parent.width
            height: 72
            radius: 8
            color: root.greyscaleWhite
            Column {
                anchors { verticalCenter: parent.verticalCenter; left: parent.left; right: parent.right
                          leftMargin: 12; rightMargin: 12 }
                spacing: 4
                Text {
                    text: "signed in with".toUpperCase()
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    color: root.greyscaleGrey
                    font.family: "TTHoves-Regular"
                    font.pixelSize: 12
                }
                Text {
                    objectName: "profileEmail"
                    width: parent.width
                    text: profile.viewModel.email
                    color: root.greyscaleBlack
                    font.family: "Teodor-Light"
                    font.pixelSize: 22
                    elide: Text.ElideRight
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text.length > 0 ? text : "No e-mail"
                }
            }
        }

        Rectangle {
            width: parent.width
            height: buttons.height
            radius: 8
            clip: true
            color: "transparent"
            Column {
                id: buttons
                width: parent.width
                spacing: 1
                Item {
                    width: parent.width
                    height: walletRow.height
                    ProfileButton {
                        id: walletRow
                        objectName: "walletRow"
                        width: parent.width
                        name: profile.walletTitle
                        trailingInset: profile.metamaskIsConnected ? 40 : 0
                        alertTitle: profile.metamaskIsConnected ? "Copy address to clipboard?" : "Connect metamask?"
                        alertButtonTitle: profile.metamaskIsConnected ? "Copy" : "Connect"
                        onConfirmed: profile.walletButtonAction()
                    }
                    AbstractButton {
                        objectName: "unlinkButton"
                        visible: profile.metamaskIsConnected
                        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                        width: 50
                        height: 50
                        padding: 0
                        focusPolicy: Qt.TabFocus
                        Accessible.name: "Disconnect metamask"
                        onClicked: unlink()
                        KeyPress {}
                        function unlink() {
                            profile.confirm("Disconnect metamask?", null, "Disconnect",
                                            function() { profile.unlinkWallet() }, null)
                        }
                        Rectangle {
                            anchors.centerIn: parent
                            width: 20
                            height: 20
                            scale: 1.4
                            radius: 3
                            color: "transparent"
                            border.color: "red"
                            border.width: 1.5
                            Text {
                                anchors.centerIn: parent
                                text: "\u2715"
                                color: "red"
                                font.pixelSize: 12
                            }
                        }
                        HoverHandler {
                            cursorShape: Qt.PointingHandCursor
                        }
                        FocusRing {}
                    }
                }
                ProfileButton {
                    objectName: "deleteAccountRow"
                    width: parent.width
                    name: "Delete account".toUpperCase()
                    alertTitle: "Delete account"
                    alertMessage: "Are you sure you want to delete your account? This action cannot be undone."
                    alertButtonTitle: "Delete"
                    onConfirmed: profile.signOut()
                }
                ProfileButton {
                    objectName: "signOutRow"
                    width: parent.width
                    name: "Sign out".toUpperCase()
                    alertTitle: "Are you sure you want to Sign Out?"
                    alertButtonTitle: "Sign out"
                    onConfirmed: profile.signOut()
                }
            }
        }
    }

    Column {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 16 }
        spacing: 4
        Text {
            objectName: "versionLine"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            anchors.horizontalCenter: parent.horizontalCenter
            text: profile.versionLine
            color: root.greyscaleGrey
            font.family: "TTHoves-Regular"
            font.pixelSize: 10
        }
        Text {
            objectName: "cameraLine"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            anchors.horizontalCenter: parent.horizontalCenter
            visible: profile.cameraLine.length > 0
            text: profile.cameraLine
            color: root.greyscaleGrey
            font.family: "TTHoves-Regular"
            font.pixelSize: 10
        }
    }

    // Only the mouse stops while another part of the window holds it; the keyboard stays where it is.
    MouseShield { shielding: !profile.allowsHitTesting }
}
