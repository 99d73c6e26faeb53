import QtQuick

// The onboarding windows' buttons: a dark pill with its title; `clicked` when pressed or activated.
Rectangle {
    id: button
    property string title
    property bool secondary: false
    signal clicked()

    width: Math.max(200, label.implicitWidth + 60)
    height: 48
    radius: 24
    color: secondary ? "transparent" : "#121214"
    border.color: "#121214"
    border.width: secondary ? 1 : 0
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.onPressAction: button.clicked()

    Text {
        id: label
        anchors.centerIn: parent
        text: button.title
        color: button.secondary ? "#121214" : "#FFFFFF"
        font.family: "TTHoves-Medium"
        font.pixelSize: 16
        Accessible.ignored: true
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
