import QtQuick
import QtQuick.Controls
import Velmora.Views

// The guide window: the platform chooser, and the three guide pages waiting one width to the right until
// one is chosen.
Item {
    id: root
    objectName: "platformSelectorView"
    readonly property int w: selector.selectorWidth
    readonly property int none: 3

    clip: true
    Image {
        anchors.fill: parent
        source: "qrc:/app/images/lookvault_background.svg"
        fillMode: Image.PreserveAspectCrop
        Accessible.ignored: true
    }

    Item {
        id: stack
        width: root.w
        height: selector.selectorHeight
        anchors { top: parent.top; topMargin: 30; horizontalCenter: parent.horizontalCenter }

        Column {
            id: chooser
            objectName: "platformChooser"
            anchors.fill: parent
            spacing: 12
            Text {
                objectName: "chooserTitle"
                anchors.horizontalCenter: parent.horizontalCenter
                topPadding: 55
                text: qsTr("Wear digital looks on calls")
                color: "#121214"
                font.family: "Teodor-Light"; font.pixelSize: 35
                Accessible.role: Accessible.StaticText; Accessible.name: text
            }
            Item { width: 1; height: 40 }
            Text {
                objectName: "chooserSubtitle"
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("Choose your platform")
                color: "#121214"
                font.family: "Teodor-Light"; font.pixelSize: 25
                Accessible.role: Accessible.StaticText; Accessible.name: text
            }
            PlatformButton {
                objectName: "gmeetButton"
                anchors.horizontalCenter: parent.horizontalCenter
                imageName: "gmeet_button3"; title: "Google Meet"
                onClicked: selector.tutorialType = 0
            }
            PlatformButton {
                objectName: "zoomButton"
                anchors.horizontalCenter: parent.horizontalCenter
                imageName: "zoom_button4"; title: "Zoom"
                onClicked: selector.tutorialType = 1
            }
            PlatformButton {
                objectName: "teamsButton"
                anchors.horizontalCenter: parent.horizontalCenter
                imageName: "teams_button1"; title: "Teams"
                onClicked: selector.tutorialType = 2
            }
        }

        GmeetUIView {
            objectName: "gmeetPage"
            width: root.w; height: parent.height
            x: selector.tutorialType === 0 ? 0 : root.w
            visible: x < root.w
            inFront: selector.tutorialType === 0
            Behavior on x { NumberAnimation { duration: 500; easing.type: Easing.InQuad } }
        }
        ZoomUIView {
            objectName: "zoomPage"
            width: root.w; height: parent.height
            x: selector.tutorialType === 1 ? 0 : root.w
            visible: x < root.w
            inFront: selector.tutorialType === 1
            Behavior on x { NumberAnimation { duration: 500; easing.type: Easing.InQuad } }
        }
        TeamsUIView {
            objectName: "teamsPage"
            width: root.w; height: parent.height
            x: selector.tutorialType === 2 ? 0 : root.w
            visible: x < root.w
            inFront: selector.tutorialType === 2
            Behavior on x { NumberAnimation { duration: 500; easing.type: Easing.InQuad } }
        }
    }

    AbstractButton {
        id: backButton
        objectName: "backButton"
        visible: selector.tutorialType !== root.none
        x: 16; y: 30 + 4
        width: 48; height: 48
        Accessible.name: qsTr("Back")
        padding: 0
        // A click leaves the keyboard where it was; Tab still reaches it.
        focusPolicy: Qt.TabFocus
        onClicked: selector.tutorialType = root.none
        KeyPress {}
        Canvas {
            anchors.centerIn: parent
            width: 16; height: 16
            onPaint: {
                var ctx = getContext("2d");
                ctx.strokeStyle = "#121214"; ctx.lineWidth = 2;
                ctx.beginPath(); ctx.moveTo(11, 1); ctx.lineTo(4, 8); ctx.lineTo(11, 15); ctx.stroke();
            }
        }
        HoverHandler {
            cursorShape: Qt.PointingHandCursor
        }
        FocusRing {}
    }
}
