import QtQuick

// A placeholder card while the looks load. It takes no clicks.
Item {
    id: skeleton
    property int index: 0
    width: 182
    height: 297
    Accessible.role: Accessible.Graphic
    Accessible.name: qsTr("Loading look")

    Rectangle {
        anchors.fill: parent
        radius: 16
        color: theme.color("GreyscaleWhite")
        opacity: skeleton.index === 0 ? 0.4 : 0
    }
    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        y: 8
        width: 8
        height: 8
        radius: 4
        color: skeleton.index === 0 ? theme.color("GreyscaleBlack") : "#34C759"
    }
    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8
        spacing: 8
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 110
            height: 18
            radius: 12
            color: theme.color("GreyscaleWhite")
        }
        Item {
            width: 110
            height: 24
            Rectangle { x: 0; width: 48; height: 24; radius: 12; color: theme.color("GreyscaleBlack"); opacity: 0.6 }
            Rectangle { x: 57; width: 24; height: 24; radius: 12; color: theme.color("GreyscaleWhite"); opacity: 0.6 }
            Rectangle { x: 86; width: 24; height: 24; radius: 12; color: theme.color("GreyscaleWhite"); opacity: 0.6 }
        }
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        acceptedButtons: Qt.NoButton
    }
}
