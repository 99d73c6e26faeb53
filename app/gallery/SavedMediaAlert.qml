import QtQuick
import QtQuick.Controls
import Velmora.Views

// The bar that confirms a copy out of the gallery. Its text and look id are taken once, when it comes on
// screen; it slides up, reports "desktop_ARsaved", offers "show in finder" and a close button.
Item {
    id: alert
    property string text
    property var lensId: 0
    signal closeAlert()

    property string shownText
    property var shownLensId: 0
    property bool animate: false
    // True while the bar slides down after its close button: the owner has let it go already and keeps
    // it on screen only for the slide.
    property bool closing: false

    Component.onCompleted: comeOnScreen()

    // A notice shown again while its bar still slides down is a new notice: new text, slides up, reported.
    function comeOnScreen() {
        slideDown.stop()
        closing = false
        shownText = text
        shownLensId = lensId
        animate = true
        gallery.trackSaved(shownLensId === undefined || shownLensId === null ? 0 : shownLensId)
    }

    Item {
        id: column
        anchors.fill: parent
        anchors.topMargin: 15
        anchors.bottomMargin: 15
        transform: Translate {
            y: alert.animate ? 0 : 50
            Behavior on y { NumberAnimation { duration: alert.animate ? 100 : 500; easing.type: Easing.InQuad } }
        }

        Item {
            objectName: "savedMediaAlertBar"
            width: 400
            height: 60
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            Accessible.role: Accessible.AlertMessage
            Accessible.name: label.text

            Rectangle {
                anchors.fill: parent
                radius: 5
                color: gallery.color("GreyscaleWhite")
            }
            Row {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.leftMargin: 15
                anchors.rightMargin: 15
                spacing: 10
                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    source: gallery.image("checkmark")
                    scale: 1.2
                    Accessible.ignored: true
                }
                Text {
                    id: label
                    objectName: "savedMediaAlertText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: alert.shownText.toUpperCase()
                    font: gallery.font("TTHoves-Regular", 13)
                    color: gallery.color("GreyscaleBlack")
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Item {
                    width: Math.max(0, parent.width - x - finder.width - close.width - 20)
                    height: 1
                }
                AbstractButton {
                    id: finder
                    objectName: "showInFinderButton"
                    anchors.verticalCenter: parent.verticalCenter
                    width: finderText.implicitWidth + 20
                    height: finderText.implicitHeight + 10
                    Accessible.name: finderText.text
                    padding: 0
                    // A click leaves the keyboard where it was; Tab still reaches it.
                    focusPolicy: Qt.TabFocus
                    onClicked: gallery.showInFinder()
                    KeyPress {}
                    background: Rectangle {
                        radius: height / 2
                        color: gallery.color("GreyscaleBlack")
                    }
                    Text {
                        id: finderText
                        anchors.centerIn: parent
                        text: qsTr("show in finder").toUpperCase()
                        font: gallery.font("TTHoves-Regular", 14)
                        color: gallery.color("GreyscaleWhite")
                        Accessible.ignored: true
                    }
                    HoverHandler {
                        cursorShape: Qt.PointingHandCursor
                    }
                    FocusRing {}
                }
                AbstractButton {
                    id: close
                    objectName: "savedMediaAlertClose"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 36
                    height: 36
                    Accessible.name: qsTr("Close")
                    padding: 0
                    // A click leaves the keyboard where it was; Tab still reaches it.
                    focusPolicy: Qt.TabFocus
                    // After the click is handled: the owner removes this notice on close.
                    onClicked: Qt.callLater(alert.closeNow)
                    KeyPress {}
                    Image {
                        anchors.centerIn: parent
                        source: gallery.image("xmark")
                        scale: 1.2
                    }
                    HoverHandler {
                        cursorShape: Qt.PointingHandCursor
                    }
                    FocusRing {}
                }
            }
        }
    }

    Timer {
        id: slideDown
        interval: 500
        onTriggered: alert.closing = false
    }

    function closeNow() {
        closing = true
        animate = false
        slideDown.start()
        closeAlert()
    }
}
