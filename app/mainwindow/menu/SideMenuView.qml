import QtQuick
import Velmora.Views

// The side menu's top row: the tab strip and the round avatar button.
Item {
    id: root

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        spacing: 8

        MainSegmentedTabs {
            id: strip
            objectName: "mainSegmentedTabs"
            // A narrow menu (a small window, a large scale) narrows the strip, not the avatar.
            width: Math.max(0, Math.min(316, root.width - avatarButton.width - parent.spacing - 2 * 12))
            preselectedIndex: screen.selected
            options: screen.tabs
            color: theme.color("GreyscaleWhite")
            realUser: screen.realUser
            onSelected: function(index) { screen.selectTab(index) }
            onLoginRequested: screen.requestLogin()
        }

        Item {
            id: avatarButton
            objectName: "avatarButton"
            width: 32
            height: 32
            Accessible.role: Accessible.Button
            Accessible.name: screen.realUser ? "Profile" : "Sign in"
            Accessible.onPressAction: screen.avatarTapped()
            KeyPress {}

            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: theme.color("GreyscaleWhite")
                clip: true
                Image {
                    objectName: "avatarImage"
                    visible: screen.tryLoadAvatar && source != ""
                    anchors.centerIn: parent
                    anchors.horizontalCenterOffset: -1
                    width: 32
                    height: 32
                    source: screen.avatarSource
                    fillMode: Image.PreserveAspectCrop
                    cache: false
                }
                // The placeholder: a head and shoulders.
                Item {
                    objectName: "profilePlaceholder"
                    visible: !screen.tryLoadAvatar || screen.avatarSource == ""
                    anchors.fill: parent
                    Rectangle {
                        width: 10; height: 10; radius: 5
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: 7
                        color: theme.color("GreyscaleGrey")
                    }
                    Rectangle {
                        width: 18; height: 12; radius: 6
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: 19
                        color: theme.color("GreyscaleGrey")
                    }
                }
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: screen.avatarTapped()
            }
        }
    }

    // Only the mouse stops while another part of the window holds it; the keyboard stays where it is.
    MouseShield { shielding: !screen.allowsHitTesting }
}
