import QtQuick
import QtQuick.Controls
import Velmora.Views

// The onboarding windows' buttons: a dark pill with its title; `clicked` when pressed or activated, also
// from the keyboard (Tab reaches it, Enter, Return or Space presses it). `busy` while the step's request
// runs: the cover then stops the mouse, and this the keys.
AbstractButton {
    id: button
    property string title
    property bool secondary: false
    property bool busy: false

    width: Math.max(200, label.implicitWidth + 60)
    height: 48
    padding: 0
    // A click leaves the keyboard where it was; Tab still reaches it.
    focusPolicy: Qt.TabFocus
    Accessible.name: title
    KeyPress {
        onActivated: if (!button.busy) button.clicked()
    }

    background: Rectangle {
        radius: 24
        color: button.secondary ? "transparent" : "#121214"
        border.color: "#121214"
        border.width: button.secondary ? 1 : 0
    }

    // Where the keyboard is: each step's main button holds it from the window's opening, ring and all.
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
    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
