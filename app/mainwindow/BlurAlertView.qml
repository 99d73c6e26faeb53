import QtQuick

// A rounded card with the success picture and one line of text, over a blur of what lies behind.
Item {
    id: card
    property string text

    implicitWidth: column.implicitWidth + 48
    implicitHeight: column.implicitHeight + 60
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text

    Item {
        anchors.fill: parent
        clip: true
        VisualEffectView {
            anchors.fill: parent
            blendingMode: 1
            material: 0
        }
        layer.enabled: true
    }
    Column {
        id: column
        anchors.centerIn: parent
        spacing: 0
        Item {
            width: 48
            height: 48
            anchors.horizontalCenter: parent.horizontalCenter
            // The success picture: a check in a ring.
            Rectangle {
                anchors.fill: parent
                radius: 24
                color: "transparent"
                border.width: 3
                border.color: theme.color("GreyscaleBlack")
            }
            Text {
                anchors.centerIn: parent
                text: "\u2713"
                font.pixelSize: 26
                color: theme.color("GreyscaleBlack")
                Accessible.ignored: true
            }
        }
        Text {
            objectName: "blurAlertText"
            topPadding: 10
            anchors.horizontalCenter: parent.horizontalCenter
            text: card.text
            font: theme.font("Teodor-Light", 25)
            color: theme.color("GreyscaleBlack")
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
