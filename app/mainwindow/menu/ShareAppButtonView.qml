import QtQuick
import QtQuick.Controls
import Velmora.Views

// The share capsule: yellow with a link sign while it invites, white with a check while it confirms.
Item {
    id: root
    readonly property bool confirming: screen.wasClicked
    readonly property string title: (confirming ? "Link copied to clipboard" : "Share VELMORA app with friends").toUpperCase()

    AbstractButton {
        id: capsule
        objectName: "shareCapsule"
        width: 310
        height: 32
        anchors.centerIn: parent
        padding: 0
        // A click leaves the keyboard where it was; Tab still reaches it.
        focusPolicy: Qt.TabFocus
        Accessible.name: root.title
        // The confirmation takes no clicks (the screen ignores them).
        onClicked: screen.buttonTapped()
        KeyPress {}
        background: Rectangle {
            radius: capsule.height / 2
            color: root.confirming ? theme.color("GreyscaleWhite") : theme.color("LemonYellow")
            Behavior on color { ColorAnimation { duration: 250 } }
        }

        Row {
            anchors.centerIn: parent
            spacing: 2
            Text {
                width: 28
                height: 28
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                // A chain link, or a check once copied.
                text: root.confirming ? "\u2713" : "\u{1F517}"
                font.pixelSize: 15
                scale: 1.3
                color: theme.color("GreyscaleBlack")
                Accessible.ignored: true
            }
            Text {
                objectName: "shareTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: root.title
                font: theme.font("TTHoves-Regular", 15)
                color: theme.color("GreyscaleBlack")
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        HoverHandler {
            cursorShape: root.confirming ? Qt.ArrowCursor : Qt.PointingHandCursor
        }
        FocusRing {}
    }
}
