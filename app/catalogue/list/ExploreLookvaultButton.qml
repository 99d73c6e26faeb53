import QtQuick
import QtQuick.Controls
import Velmora.Views

// The black capsule that leads from an empty state to the Lookvault's ALL tab.
AbstractButton {
    id: button

    width: 270
    // Control's own bottom padding: the room the empty state leaves under the capsule.
    height: 48 + bottomPadding
    padding: 0
    // A click leaves the keyboard where it was, as before; Tab still reaches it.
    focusPolicy: Qt.TabFocus
    Accessible.name: label.text
    KeyPress {}

    Rectangle {
        objectName: "exploreLookvaultButton"
        width: 270
        height: 48
        radius: 24
        color: theme.color("GreyscaleBlack")
        Row {
            anchors.centerIn: parent
            spacing: 4
            Item {
                width: 32
                height: 32
                anchors.verticalCenter: parent.verticalCenter
                Image {
                    anchors.centerIn: parent
                    source: theme.image("searchIcon")
                    sourceSize: Qt.size(32, 32)
                    scale: 0.3
                }
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                id: label
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("explore lookvault").toUpperCase()
                font: theme.font("TTHoves-Regular", 13)
                color: theme.color("GreyscaleWhite")
            }
        }
        HoverHandler {
            cursorShape: Qt.PointingHandCursor
        }
    }
    Rectangle {
        objectName: "focusRing"
        width: 278
        height: 56
        x: -4
        y: -4
        radius: 28
        visible: button.visualFocus
        color: "transparent"
        border.width: 2
        border.color: theme.color("GreyscaleBlack")
        Accessible.ignored: true
    }
}
