import QtQuick
import Velmora.Views

// The card of one look: picture, collectible dot, title, designer, and the details and favourite buttons.
// The whole card selects the look; the selected one has a light background.
Item {
    id: cell
    property var itemId
    property string title
    property string vendor
    property string imageUrl
    property string lensId
    property bool inCloset
    property bool collectible
    property bool selected: false
    property bool realUser: false
    property bool clickable: true
    signal clicked()
    signal detailsClicked()
    signal favoriteClicked()

    width: 182
    height: 297
    Accessible.role: Accessible.Button
    Accessible.name: title + ", " + vendor
    Accessible.selected: selected
    Accessible.onPressAction: if (clickable) cell.clicked()
    // A key is no click: the look is picked while the page still wears the last one, and the page wears
    // the latest pick after it.
    KeyPress { onActivated: cell.clicked() }

    Rectangle {
        objectName: "cellBackground"
        anchors.fill: parent
        radius: 16
        color: theme.color("GreyscaleWhite")
        opacity: cell.selected ? 0.4 : 0
    }
    MouseArea {
        objectName: "cellButton"
        anchors.fill: parent
        enabled: cell.clickable
        cursorShape: Qt.PointingHandCursor
        onClicked: cell.clicked()
    }
    Image {
        id: picture
        objectName: "cellPicture"
        anchors.fill: parent
        anchors.topMargin: 10
        anchors.bottomMargin: 85
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        source: cell.imageUrl
        fillMode: Image.PreserveAspectFit
        asynchronous: true
        smooth: true
        opacity: status === Image.Ready ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 250 } }
        Accessible.role: Accessible.Graphic
        Accessible.name: qsTr("Picture of %1").arg(cell.title)
    }
    Column {
        anchors.fill: parent
        Item {
            width: parent.width
            height: cell.collectible ? 16 : 0
            Rectangle {
                objectName: "collectibleDot"
                visible: cell.collectible
                anchors.horizontalCenter: parent.horizontalCenter
                y: 8
                width: 8
                height: 8
                radius: 4
                color: theme.hex("#4C0DCE")
                Accessible.role: Accessible.Graphic
                Accessible.name: qsTr("Collectible")
            }
        }
        Item {
            width: parent.width
            height: parent.height - (cell.collectible ? 16 : 0) - texts.height
        }
        Column {
            id: texts
            width: parent.width
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                width: parent.width - 16
                x: 8
                bottomPadding: 4
                text: cell.title
                font: theme.font("Teodor-Light", 16)
                color: theme.color("GreyscaleBlack")
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                width: parent.width - 16
                x: 8
                bottomPadding: 4
                text: cell.vendor.toUpperCase()
                font: theme.font("TTHoves-Medium", 12)
                color: theme.color("GreyscaleBlack")
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 4
                bottomPadding: 8
                Rectangle {
                    objectName: "detailsButton"
                    width: 24
                    height: 24
                    radius: 12
                    color: theme.color("GreyscaleWhite")
                    Accessible.role: Accessible.Button
                    Accessible.name: qsTr("Details of %1").arg(cell.title)
                    Accessible.onPressAction: cell.detailsClicked()
                    KeyPress {}
                    Image {
                        anchors.fill: parent
                        source: theme.image("infoIcon")
                        sourceSize: Qt.size(48, 48)
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: cell.detailsClicked()
                    }
                }
                Rectangle {
                    objectName: "favoriteButton"
                    property bool filled: cell.realUser && cell.inCloset
                    width: 24
                    height: 24
                    radius: 12
                    color: theme.color("GreyscaleWhite")
                    Accessible.role: Accessible.Button
                    Accessible.name: filled ? qsTr("Remove %1 from favorites").arg(cell.title)
                                            : qsTr("Add %1 to favorites").arg(cell.title)
                    Accessible.onPressAction: cell.favoriteClicked()
                    KeyPress {}
                    Image {
                        objectName: "heartImage"
                        anchors.fill: parent
                        source: theme.image(parent.filled ? "heart.fill" : "heart")
                        sourceSize: Qt.size(48, 48)
                        scale: 0.55
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: cell.favoriteClicked()
                    }
                }
            }
        }
    }
}
