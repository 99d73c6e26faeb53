import QtQuick

// Covers a step while its request runs; fades in over a quarter of a second.
Rectangle {
    property bool shown: false
    anchors.fill: parent
    color: "#B3F3F1EC"
    opacity: shown ? 1 : 0
    visible: opacity > 0
    Behavior on opacity { NumberAnimation { duration: 250 } }
    Accessible.role: Accessible.Animation
    Accessible.name: "Please wait"
    MouseArea { anchors.fill: parent; hoverEnabled: true }
    BusyIndicatorDots { anchors.centerIn: parent }
}
