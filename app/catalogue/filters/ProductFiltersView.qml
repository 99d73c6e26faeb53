import QtQuick
import QtQuick.Controls
import Velmora.Views

// The "Filter & Sort" panel (context property "screen" is the panel).
Item {
    id: root

    Rectangle {
        id: panel
        anchors.fill: parent
        color: theme.color("GreyscaleWhite")
        radius: 20
        // Rounded at the top only: the lower half is drawn square.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.height / 2
            color: parent.color
        }

        Column {
            anchors.fill: parent
            spacing: 8

            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                anchors.horizontalCenter: parent.horizontalCenter
                topPadding: 9
                text: qsTr("Filter & Sort")
                font: theme.font("Teodor-Light", 22)
                color: theme.color("GreyscaleBlack")
            }
            Item {
                width: parent.width
                height: 32 + 7
                MainSegmentedTabs {
                    objectName: "filterTabs"
                    y: 7
                    x: 50
                    width: parent.width - 100
                    options: screen.tabs
                    preselectedIndex: screen.currentSelected
                    color: theme.color("GreyscaleWhite")
                    realUser: screen.realUser
                    onSelected: (index) => screen.currentSelected = index
                    onLoginRequested: screen.requestLogin()
                }
            }
            ListView {
                id: optionList
                objectName: "filterOptions"
                x: 8
                width: parent.width - 16
                height: parent.height - 9 - 30 - 39 - (strip.visible ? strip.height + 10 : 0) - 74 - 4 * 8
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: screen.options
                Accessible.role: Accessible.List
                Accessible.name: screen.tabs[screen.currentSelected] || ""
                delegate: AbstractButton {
                    id: row
                    objectName: "filterOption_" + modelData
                    property bool marked: { screen.allSelectedValues; return screen.isMarked(modelData) }
                    width: optionList.width
                    height: optionText.implicitHeight + 16
                    Accessible.role: Accessible.CheckBox
                    Accessible.name: modelData
                    Accessible.checkable: true
                    Accessible.checked: marked
                    padding: 0
                    // A click leaves the keyboard where it was; Tab still reaches it.
                    focusPolicy: Qt.TabFocus
                    onClicked: screen.tapOption(modelData)
                    // A screen reader toggles a check box.
                    Accessible.onToggleAction: row.clicked()
                    KeyPress {}
                    Row {
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 11
                        Rectangle {
                            visible: row.marked
                            anchors.verticalCenter: parent.verticalCenter
                            width: 18
                            height: 1
                            color: theme.color("GreyscaleBlack")
                        }
                        Text {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            id: optionText
                            text: modelData.toUpperCase()
                            font: theme.font("TTHoves-Regular", 12)
                            color: theme.color("GreyscaleBlack")
                        }
                    }
                    HoverHandler {
                        cursorShape: Qt.PointingHandCursor
                    }
                    FocusRing {}
                }
            }
            Flickable {
                id: strip
                objectName: "selectedValues"
                visible: screen.allSelectedValues.length > 0
                x: 8
                width: parent.width - 16
                height: visible ? pills.height + 10 : 0
                topMargin: 10
                contentWidth: pills.width
                contentHeight: pills.height
                flickableDirection: Flickable.HorizontalFlick
                clip: true
                Row {
                    id: pills
                    spacing: 8
                    AbstractButton {
                        objectName: "clearAllButton"
                        width: clearText.implicitWidth + 24
                        height: clearText.implicitHeight + 16
                        Accessible.name: clearText.text
                        padding: 0
                        // A click leaves the keyboard where it was; Tab still reaches it.
                        focusPolicy: Qt.TabFocus
                        onClicked: screen.clearAllFilters()
                        KeyPress {}
                        background: Rectangle {
                            radius: height / 2
                            color: theme.color("GreyscaleBlack")
                        }
                        Text {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            id: clearText
                            anchors.centerIn: parent
                            text: qsTr("Clear all").toUpperCase()
                            font: theme.font("TTHoves-Regular", 12)
                            color: theme.color("GreyscaleWhite")
                        }
                        HoverHandler {
                            cursorShape: Qt.PointingHandCursor
                        }
                        FocusRing {}
                    }
                    Repeater {
                        model: screen.allSelectedValues
                        delegate: AbstractButton {
                            objectName: "pill_" + modelData
                            width: pillRow.implicitWidth + 24
                            height: pillRow.implicitHeight + 16
                            Accessible.name: qsTr("Remove %1").arg(modelData)
                            padding: 0
                            // A click leaves the keyboard where it was; Tab still reaches it.
                            focusPolicy: Qt.TabFocus
                            onClicked: screen.removeSelectedValue(modelData)
                            KeyPress {}
                            background: Rectangle {
                                radius: height / 2
                                color: Qt.rgba(1, 1, 1, 0.6)
                                border.color: Qt.rgba(0, 0, 0, 0.08)
                            }
                            Row {
                                id: pillRow
                                anchors.centerIn: parent
                                spacing: 4
                                Text {
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: modelData.toUpperCase()
                                    font: theme.font("TTHoves-Regular", 12)
                                    color: theme.color("GreyscaleBlack")
                                }
                                Image {
                                    anchors.verticalCenter: parent.verticalCenter
                                    source: theme.image("close")
                                    sourceSize: Qt.size(24, 24)
                                    width: 12
                                    height: 12
                                }
                            }
                            HoverHandler {
                                cursorShape: Qt.PointingHandCursor
                            }
                            FocusRing {}
                        }
                    }
                }
            }
            Item {
                width: parent.width
                height: 10 + 40 + 24
                AbstractButton {
                    objectName: "applyFiltersButton"
                    y: 10
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: applyText.implicitWidth + 48
                    height: 40
                    Accessible.name: applyText.text
                    padding: 0
                    // A click leaves the keyboard where it was; Tab still reaches it.
                    focusPolicy: Qt.TabFocus
                    onClicked: screen.applyFilters()
                    KeyPress {}
                    background: Rectangle {
                        radius: 20
                        color: theme.hex("#4C0DCE")
                    }
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        id: applyText
                        anchors.centerIn: parent
                        text: qsTr("Apply filters").toUpperCase()
                        font: theme.font("TTHoves-Regular", 12)
                        color: theme.color("GreyscaleWhite")
                    }
                    HoverHandler {
                        cursorShape: Qt.PointingHandCursor
                    }
                    FocusRing {}
                }
            }
        }
    }

    AbstractButton {
        objectName: "closeFiltersButton"
        anchors.right: parent.right
        anchors.top: parent.top
        width: 16 + 28
        height: 16 + 14
        Accessible.name: qsTr("Close filters")
        padding: 0
        // A click leaves the keyboard where it was; Tab still reaches it.
        focusPolicy: Qt.TabFocus
        onClicked: screen.closePanel()
        KeyPress {}
        Image {
            x: 14
            y: 14
            width: 16
            height: 16
            source: theme.image("close")
            sourceSize: Qt.size(32, 32)
        }
        HoverHandler {
            cursorShape: Qt.PointingHandCursor
        }
        FocusRing {}
    }
}
