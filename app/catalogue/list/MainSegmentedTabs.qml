import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Velmora.Views

// The side menu's tab strip: one cell per option, each on a layer of the strip's colour at 40 %, the
// selected one under a full highlight of that colour. A guest's tap on the first or third option asks for
// the sign-in panel and leaves the selection as it is.
Item {
    id: strip
    property int preselectedIndex: 0
    property var options: []
    property color color: theme.color("GreyscaleWhite")
    property bool realUser: false
    signal selected(int index)
    signal loginRequested()

    // True while a tap's selection is being made: that change springs, any other eases in.
    property bool selecting: false

    width: 316
    height: 32

    function select(index) {
        if ((index === 0 || index === 2) && !realUser) {
            loginRequested()
            return
        }
        selecting = true
        selected(index)
        selecting = false
    }

    // Where a spring (response 0.15 s, damping fraction 0.86) stands t seconds after it was let go, from
    // 0 towards 1.
    function springCurve(t) {
        const omega = 2 * Math.PI / 0.15
        const zeta = 0.86
        const decay = zeta * omega
        const damped = omega * Math.sqrt(1 - zeta * zeta)
        return 1 - Math.exp(-decay * t) * (Math.cos(damped * t) + decay / damped * Math.sin(damped * t))
    }

    Row {
        anchors.fill: parent
        spacing: 0

        Repeater {
            model: strip.options
            delegate: AbstractButton {
                id: cell
                objectName: "segment" + index
                readonly property bool isSelected: index === strip.preselectedIndex
                // 0 for a cell that is not selected, 1 for the selected one; between them while it moves.
                property real selection: 0
                property real animatedFrom: 0
                property real springTime: 0
                Component.onCompleted: selection = isSelected ? 1 : 0

                width: strip.width / Math.max(1, strip.options.length)
                height: strip.height
                Accessible.role: Accessible.PageTab
                Accessible.name: modelData
                Accessible.selected: isSelected
                padding: 0
                // A click leaves the keyboard where it was; Tab still reaches it.
                focusPolicy: Qt.TabFocus
                onClicked: strip.select(index)
                KeyPress {}

                onIsSelectedChanged: {
                    const target = isSelected ? 1 : 0
                    easeIn.stop()
                    spring.stop()
                    animatedFrom = selection
                    if (strip.selecting) {
                        springTime = 0
                        spring.start()
                    } else {
                        easeIn.to = target
                        easeIn.start()
                    }
                }
                onSpringTimeChanged: {
                    if (!spring.running)
                        return
                    const target = isSelected ? 1 : 0
                    selection = animatedFrom + (target - animatedFrom) * strip.springCurve(springTime)
                }
                NumberAnimation {
                    id: easeIn
                    target: cell
                    property: "selection"
                    duration: 250
                    easing.type: Easing.BezierSpline
                    easing.bezierCurve: [0.42, 0, 1, 1, 1, 1]
                }
                NumberAnimation {
                    id: spring
                    target: cell
                    property: "springTime"
                    from: 0
                    to: 0.3
                    duration: 300
                    onFinished: cell.selection = cell.isSelected ? 1 : 0
                }

                // The strip's rounded outline (radius 16) where this cell lies: its layers are clipped to it.
                Item {
                    id: outline
                    anchors.fill: parent
                    visible: false
                    Rectangle {
                        x: -cell.x
                        width: strip.width
                        height: strip.height
                        radius: 16
                    }
                }
                Item {
                    anchors.fill: parent
                    layer.enabled: true
                    layer.effect: OpacityMask { maskSource: outline }
                    Rectangle {
                        objectName: "segmentLayer" + index
                        anchors.fill: parent
                        color: strip.color
                        opacity: 0.4
                    }
                    // The selected cell's highlight; the others keep 0.01 of it.
                    Rectangle {
                        objectName: "segmentHighlight" + index
                        anchors.fill: parent
                        radius: 20
                        color: strip.color
                        opacity: 0.01 + 0.99 * cell.selection
                    }
                }
                Text {
                    readonly property color unselectedColor: theme.color("GreyscaleGrey")
                    readonly property color selectedColor: theme.color("GreyscaleBlack")
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    anchors.centerIn: parent
                    text: modelData
                    font: theme.font("TTHoves-Regular", 12)
                    color: Qt.rgba(unselectedColor.r + (selectedColor.r - unselectedColor.r) * cell.selection,
                                   unselectedColor.g + (selectedColor.g - unselectedColor.g) * cell.selection,
                                   unselectedColor.b + (selectedColor.b - unselectedColor.b) * cell.selection,
                                   1)
                }
                HoverHandler {
                    cursorShape: Qt.PointingHandCursor
                }
                FocusRing {}
            }
        }
    }
}
