import QtQuick
import Velmora.Views

// A full-width row that asks for confirmation in an alert before it runs its action. The label is
// shown as given. `alertMessage` empty: the alert has no message.
Item {
    id: root
    property string name
    property string alertTitle
    property string alertMessage
    property string alertButtonTitle
    property bool showingAlert: false
    // Room kept free at the trailing end for a control laid over the row.
    property real trailingInset: 0
    signal click()

    height: 56
    Accessible.role: Accessible.Button
    Accessible.name: name
    Accessible.onPressAction: open()
    KeyPress {}

    function open() {
        showingAlert = true
        profile.confirm(alertTitle, alertMessage.length > 0 ? alertMessage : null, alertButtonTitle,
                        function() { root.click() }, function() { root.showingAlert = false })
    }

    Rectangle {
        anchors.fill: parent
        color: "#F6F6F4"
        opacity: 0.6
    }
    Row {
        anchors { fill: parent; margins: 12 }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - root.trailingInset
            elide: Text.ElideMiddle
            text: root.name
            color: "#8E8E93"
            font.family: "TTHoves-Regular"
            font.pixelSize: 12
        }
    }
    // The whole row takes the click, the empty space after the label too.
    MouseArea {
        anchors { fill: parent; margins: 12 }
        cursorShape: Qt.PointingHandCursor
        onClicked: root.open()
    }
}
