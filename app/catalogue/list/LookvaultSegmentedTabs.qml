import QtQuick
import QtQuick.Controls
import Velmora.Views

// The inner tabs of the Lookvault screen: one title per option with an underline under the selected one.
// A guest's click on the first (or third) tab asks for the sign-in panel instead of switching.
Item {
    id: strip
    property int preselectedIndex: 0
    property var options: []
    property bool realUser: false
    signal selected(int index)
    signal loginRequested()

    width: 316
    height: 32

    function selectTab(index) {
        if ((index === 0 || index === 2) && !realUser) {
            loginRequested()
            return
        }
        selected(index)
    }

    Row {
        anchors.fill: parent
        Repeater {
            model: strip.options
            delegate: AbstractButton {
                id: tab
                objectName: "lookvaultTab" + index
                width: strip.width / Math.max(1, strip.options.length)
                height: strip.height
                Accessible.role: Accessible.PageTab
                Accessible.name: modelData
                Accessible.selected: index === strip.preselectedIndex
                padding: 0
                // A click leaves the keyboard where it was; Tab still reaches it.
                focusPolicy: Qt.TabFocus
                onClicked: strip.selectTab(index)
                KeyPress {}

                TextMetrics {
                    id: metrics
                    font: theme.font("TTHoves-Regular", 12)
                    text: modelData
                }
                Column {
                    anchors.fill: parent
                    Rectangle {
                        width: parent.width
                        height: parent.height - 2
                        color: theme.color("GreyscaleWhite")
                        opacity: 0.01
                    }
                    Rectangle {
                        objectName: "underline" + index
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: metrics.width + 10
                        height: 2
                        color: theme.color("GreyscaleBlack")
                        opacity: index === strip.preselectedIndex ? 1.0 : 0.01
                        Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.InQuad } }
                    }
                }
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    anchors.centerIn: parent
                    text: modelData
                    font: theme.font("TTHoves-Regular", 12)
                    color: theme.color("GreyscaleBlack")
                }
                HoverHandler {
                    cursorShape: Qt.PointingHandCursor
                }
                FocusRing {}
            }
        }
    }
}
