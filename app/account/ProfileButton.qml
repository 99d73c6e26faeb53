import QtQuick
import QtQuick.Controls
import Velmora.Views

// A full-width row that asks for confirmation in an alert before it runs its action. The label is
// shown as given. `alertMessage` empty: the alert has no message.
AbstractButton {
    id: root
    property string name
    property string alertTitle
    property string alertMessage
    property string alertButtonTitle
    property bool showingAlert: false
    // Room kept free at the trailing end for a control laid over the row.
    property real trailingInset: 0
    // The alert's button was pressed.
    signal confirmed()

    height: 56
    padding: 0
    // A click leaves the keyboard where it was; Tab still reaches it.
    focusPolicy: Qt.TabFocus
    // The button's own text, which a screen reader hears.
    text: name
    Accessible.name: name
    // The whole row takes the click, the empty space after the label too.
    onClicked: open()
    KeyPress {}

    function open() {
        showingAlert = true
        profile.confirm(alertTitle, alertMessage.length > 0 ? alertMessage : null, alertButtonTitle,
                        function() { root.confirmed() }, function() { root.showingAlert = false })
    }

    background: Rectangle {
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
    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
    FocusRing {}
}
