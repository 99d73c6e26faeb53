import QtQuick

// The ring a control of ours draws round itself while the keyboard reached it (`visualFocus`). Dark outside
// and light inside, so it is seen on the light panels, the dark page and any picture; drawn over the
// control's own edge, as a clipping parent would cut off anything outside it.
Item {
    // The control's corner; a control without one gets a soft corner.
    property real radius: parent && parent.background && parent.background.radius !== undefined
                          ? parent.background.radius : 0
    property bool shown: parent !== null && parent.visualFocus === true
    readonly property real cornerRadius: radius > 0 ? radius + 1 : Math.min(8, Math.min(width, height) / 2)
    objectName: "focusRing"
    anchors.fill: parent
    anchors.margins: -1
    z: 1000000
    enabled: false
    visible: shown
    Accessible.ignored: true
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
