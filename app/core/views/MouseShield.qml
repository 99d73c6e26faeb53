import QtQuick

// Takes every mouse press, hover and wheel over what it covers while `shielding` is true, and nothing
// else: the views stop the mouse this way rather than by disabling themselves, because a disabled control
// loses the keyboard and Qt gives it back to nothing.
MouseArea {
    property bool shielding: false
    objectName: "mouseShield"
    anchors.fill: parent
    z: 1000
    visible: shielding
    hoverEnabled: true
    acceptedButtons: Qt.AllButtons
    onWheel: (wheel) => wheel.accepted = true
}
