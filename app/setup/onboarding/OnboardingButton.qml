import QtQuick
import Velmora.Views

// The onboarding windows' buttons: a dark pill with its title; `clicked` when pressed or activated, also
// from the keyboard (Tab reaches it, Enter, Return or Space presses it). `busy` while the step's request
// runs: the cover then stops the mouse, and this the keys.
Rectangle {
    id: button
    property string title
    property bool secondary: false
    property bool busy: false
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
    KeyPress {
        onActivated: if (!button.busy) button.clicked()
    }
    activeFocusOnTab: visible

    // Where the keyboard is.
    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        anchors.margins: -4
        radius: height / 2
        color: "transparent"
        border.color: "#3D7BFD"
        border.width: 2
        visible: button.activeFocus
    }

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
