import QtQuick

// An indeterminate progress bar: the dark bar swings from the creator's width down to a hundredth of the
// track and back, for ever, growing and shrinking from the middle. It swings only while shown: a running
// animation makes its window draw every frame, even when nothing of it is visible.
Item {
    id: root
    property real progressScale: 1.0
    readonly property real progressBarWidth: 160
    readonly property real progressBarHeight: 4

    width: progressBarWidth
    height: progressBarHeight

    Rectangle {
        objectName: "track"
        anchors.centerIn: parent
        width: root.progressBarWidth
        height: root.progressBarHeight
        color: Qt.rgba(0.9, 0.9, 0.9, 1)
    }
    Rectangle {
        objectName: "bar"
        anchors.centerIn: parent
        width: root.progressScale * root.progressBarWidth
        height: root.progressBarHeight
        color: "black"
    }

    property real startScale: 1.0
    property bool ready: false
    SequentialAnimation {
        id: swing
        running: root.visible && root.ready
        loops: Animation.Infinite
        NumberAnimation { target: root; property: "progressScale"; to: 0.01; duration: 1000; easing.type: Easing.InOutQuad }
        NumberAnimation { target: root; property: "progressScale"; to: root.startScale; duration: 1000; easing.type: Easing.InOutQuad }
    }
    Component.onCompleted: {
        startScale = progressScale
        ready = true
    }
}
