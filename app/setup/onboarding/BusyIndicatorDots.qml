import QtQuick

// Three dots that pulse one after another, while shown.
Row {
    id: dots
    spacing: 10
    Repeater {
        model: 3
        Rectangle {
            required property int index
            width: 12; height: 12; radius: 6
            color: "#121214"
            SequentialAnimation on opacity {
                running: dots.visible
                loops: Animation.Infinite
                PauseAnimation { duration: index * 200 }
                NumberAnimation { from: 0.2; to: 1; duration: 400 }
                NumberAnimation { from: 1; to: 0.2; duration: 400 }
            }
        }
    }
}
