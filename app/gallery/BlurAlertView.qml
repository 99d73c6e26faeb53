import QtQuick

// The rounded, blurred card that confirms a deletion: the success picture over one line of text.
Item {
    id: alert
    property string text

    width: stack.width + 48
    height: stack.height + 60
    Accessible.role: Accessible.AlertMessage
    Accessible.name: alert.text

    Rectangle {
        anchors.fill: parent
        radius: 8
        clip: true
        color: "transparent"
        VisualEffectView {
            anchors.fill: parent
            blendingMode: 1
            material: 0
        }
    }
    Column {
        id: stack
        anchors.centerIn: parent
        spacing: 0
        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 48
            height: 48
            source: gallery.image("successAlert")
            sourceSize: Qt.size(96, 96)
            Accessible.ignored: true
        }
        Item { width: 1; height: 10 }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: alert.text
            font: gallery.font("Teodor-Light", 25)
            color: gallery.color("GreyscaleBlack")
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
