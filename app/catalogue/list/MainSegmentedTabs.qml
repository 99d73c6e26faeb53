import QtQuick

// A strip of tap targets, one per option: the selected title dark, the others grey. A guest's tap on the
// first or third option asks for the sign-in panel and leaves the selection as it is.
Item {
    id: strip
    property int preselectedIndex: 0
    property var options: []
    property color color: theme.color("GreyscaleWhite")
    property bool realUser: false
    signal selected(int index)
    signal loginRequested()

    width: 316
    height: 32

    function tap(index) {
        if ((index === 0 || index === 2) && !realUser) {
            loginRequested()
            return
        }
        selected(index)
    }

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: strip.color
    }
    Row {
        anchors.fill: parent
        Repeater {
            model: strip.options
            delegate: Item {
                objectName: "segment" + index
                width: strip.width / Math.max(1, strip.options.length)
                height: strip.height
                Accessible.role: Accessible.PageTab
                Accessible.name: modelData
                Accessible.selected: index === strip.preselectedIndex
                Accessible.onPressAction: strip.tap(index)
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    anchors.centerIn: parent
                    text: modelData
                    font: theme.font("TTHoves-Regular", 12)
                    color: index === strip.preselectedIndex ? theme.color("GreyscaleBlack")
                                                            : theme.color("GreyscaleGrey")
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: strip.tap(index)
                }
            }
        }
    }
}
