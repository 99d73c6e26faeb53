import QtQuick

// The ring round the control the keyboard reached (KeyboardFocusRing.h). Dark outside and light inside,
// so it is seen on the light panels, the dark page and any picture; drawn over the control's own edge, as
// a clipping parent would cut off anything outside it.
Item {
    objectName: "keyboardFocusRing"
    anchors.fill: parent
    anchors.margins: -1
    z: 1000000
    enabled: false
    visible: parent !== null && parent.activeFocus
    Accessible.ignored: true
    readonly property real cornerRadius: parent && parent.radius !== undefined && parent.radius > 0
                                         ? parent.radius + 1 : Math.min(8, Math.min(width, height) / 2)
    Rectangle {
        anchors.fill: parent
        color: "transparent"
        radius: parent.cornerRadius
        border.width: 2
        border.color: "#121214"
    }
    Rectangle {
        anchors.fill: parent
        anchors.margins: 2
        color: "transparent"
        radius: Math.max(0, parent.cornerRadius - 2)
        border.width: 1
        border.color: "#F6F6F4"
    }
}
