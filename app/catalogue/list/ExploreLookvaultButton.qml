import QtQuick
import Velmora.Views

// The black capsule that leads from an empty state to the Lookvault's ALL tab.
Item {
    id: button
    property real bottomPadding: 0
    signal clicked()

    width: 270
    height: 48 + bottomPadding
    Accessible.role: Accessible.Button
    Accessible.name: label.text
    Accessible.onPressAction: button.clicked()
    KeyPress {}

    Rectangle {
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
        MouseArea {
            objectName: "exploreLookvaultButton"
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: button.clicked()
        }
    }
}
