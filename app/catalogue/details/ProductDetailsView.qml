import QtQuick
import QtQuick.Controls
import Velmora.Views

// The details panel of one look (context property "screen" is the panel).
Item {
    id: root

    Image {
        anchors.fill: parent
        source: theme.image("sideMenuBackground")
        fillMode: Image.Stretch
    }

    Item {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        height: 44

        AbstractButton {
            objectName: "closeDetailsButton"
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            width: 32
            height: 32
            Accessible.name: qsTr("Close details")
            padding: 0
            // A click leaves the keyboard where it was; Tab still reaches it.
            focusPolicy: Qt.TabFocus
            onClicked: screen.closePanel()
            KeyPress {}
            background: Rectangle {
                radius: 16
                color: theme.color("GreyscaleWhite")
            }
            Image {
                anchors.centerIn: parent
                anchors.horizontalCenterOffset: -2
                source: theme.image("purchase_back")
                sourceSize: Qt.size(32, 32)
                width: 32
                height: 32
                scale: 0.33
            }
            HoverHandler {
                cursorShape: Qt.PointingHandCursor
            }
            FocusRing {}
        }

        Row {
            anchors.centerIn: parent
            spacing: 8
            Rectangle {
                objectName: "collectibleBadge"
                visible: screen.isCollectible
                width: collectibleText.implicitWidth + 8
                height: collectibleText.implicitHeight + 8
                radius: 4
                color: theme.hex("#4C0DCE")
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    id: collectibleText
                    anchors.centerIn: parent
                    text: qsTr("Collectible").toUpperCase()
                    font: theme.font("TTHoves-Regular", 12)
                    color: theme.color("GreyscaleWhite")
                }
            }
            Rectangle {
                objectName: "newBadge"
                visible: screen.isNew
                width: newText.implicitWidth + 8
                height: newText.implicitHeight + 8
                radius: 4
                color: theme.color("ColorGreen")
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    id: newText
                    anchors.centerIn: parent
                    text: qsTr("New").toUpperCase()
                    font: theme.font("TTHoves-Regular", 12)
                    color: theme.color("GreyscaleWhite")
                }
            }
        }

        Item {
            id: floatingRow
            visible: screen.buttonsAreVisible
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            anchors.verticalCenterOffset: screen.animate ? 0 : 10
            width: 24
            height: 24
            opacity: screen.animate ? 1 : 0
            Behavior on opacity { SpringAnimation { spring: 2; damping: 0.4 } }
            Behavior on anchors.verticalCenterOffset { SpringAnimation { spring: 2; damping: 0.4 } }
            onVisibleChanged: if (visible) screen.animate = !screen.animate
            AbstractButton {
                objectName: "floatingFavoriteButton"
                anchors.fill: parent
                Accessible.name: screen.showsFavorite ? qsTr("Remove from favorites") : qsTr("Add to favorites")
                padding: 0
                // A click leaves the keyboard where it was; Tab still reaches it.
                focusPolicy: Qt.TabFocus
                onClicked: screen.buttonAction()
                KeyPress {}
                background: Rectangle {
                    radius: 12
                    color: theme.color("GreyscaleWhite")
                }
                Image {
                    anchors.fill: parent
                    source: theme.image(screen.showsFavorite ? "heart.fill" : "heart")
                    sourceSize: Qt.size(48, 48)
                    scale: 0.55
                }
                FocusRing {}
            }
        }
    }

    Flickable {
        id: scroll
        objectName: "detailsScroll"
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentWidth: width
        contentHeight: content.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        onContentYChanged: reportMarker()
        onHeightChanged: reportMarker()
        Component.onCompleted: Qt.callLater(reportMarker)
        function reportMarker() {
            const p = marker.mapToItem(null, 0, marker.height)
            screen.markerMoved(p.y)
        }

        Column {
            id: content
            width: scroll.width

            Item {
                width: parent.width
                height: 375 + 20
                Image {
                    objectName: "mainPicture"
                    anchors.centerIn: parent
                    width: 375
                    height: 375
                    source: screen.imageUrl
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                    opacity: status === Image.Ready ? 1 : 0
                    Behavior on opacity { NumberAnimation { duration: 250 } }
                    Accessible.role: Accessible.Graphic
                    Accessible.name: qsTr("Picture of %1").arg(screen.title)
                }
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                x: 8
                width: parent.width - 16
                bottomPadding: 4
                text: screen.title
                font: theme.font("Teodor-Light", 25)
                color: theme.color("GreyscaleBlack")
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                x: 8
                width: parent.width - 16
                bottomPadding: 4
                text: screen.vendor.toUpperCase()
                font: theme.font("TTHoves-Medium", 13)
                color: theme.color("GreyscaleBlack")
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }
            Item {
                width: parent.width
                height: 90 + 40
                AbstractButton {
                    objectName: "favoriteButton"
                    anchors.centerIn: parent
                    width: 90
                    height: 90
                    Accessible.name: screen.showsFavorite ? qsTr("Remove from favorites") : qsTr("Add to favorites")
                    padding: 0
                    // A click leaves the keyboard where it was; Tab still reaches it.
                    focusPolicy: Qt.TabFocus
                    onClicked: screen.buttonAction()
                    KeyPress {}
                    background: Rectangle {
                        radius: 45
                        color: theme.color("GreyscaleWhite")
                    }
                    Image {
                        objectName: "favoriteImage"
                        anchors.centerIn: parent
                        width: 90
                        height: 90
                        sourceSize: Qt.size(90, 90)
                        source: theme.image(screen.showsFavorite ? "dislike-button" : "like-button")
                        scale: 0.33
                    }
                    HoverHandler {
                        cursorShape: Qt.PointingHandCursor
                    }
                    FocusRing {}
                }
            }
            Item {
                width: parent.width
                height: 1
                onYChanged: scroll.reportMarker()
                Rectangle {
                    id: marker
                    width: 1
                    height: 1
                    color: theme.color("GreyscaleWhite")
                    opacity: 0.01
                }
            }
            Column {
                visible: screen.galleryUrls.length > 0
                width: parent.width
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    objectName: "galleryHeading"
                    leftPadding: 20
                    bottomPadding: 8
                    text: (qsTr("Look gallery [") + screen.galleryUrls.length + "]").toUpperCase()
                    font: theme.font("TTHoves-Regular", 12)
                    color: theme.color("GreyscaleGrey")
                }
                ListView {
                    objectName: "gallery"
                    x: 20
                    width: parent.width - 20
                    height: 360
                    orientation: ListView.Horizontal
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    model: screen.galleryUrls
                    Accessible.role: Accessible.List
                    Accessible.name: qsTr("Look gallery")
                    delegate: Image {
                        width: 360
                        height: 360
                        source: modelData
                        fillMode: Image.PreserveAspectFit
                        asynchronous: true
                        opacity: status === Image.Ready ? 1 : 0
                        Behavior on opacity { NumberAnimation { duration: 250 } }
                        Accessible.role: Accessible.Graphic
                        Accessible.name: qsTr("Picture %1 of %2").arg(index + 1).arg(screen.title)
                    }
                }
            }
            Column {
                visible: screen.aboutText.length > 0
                width: parent.width
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    objectName: "aboutHeading"
                    leftPadding: 20
                    bottomPadding: 8
                    topPadding: 20
                    text: qsTr("About").toUpperCase()
                    font: theme.font("TTHoves-Regular", 12)
                    color: theme.color("GreyscaleGrey")
                }
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    x: 20
                    width: parent.width - 40
                    bottomPadding: 20
                    text: screen.aboutText
                    textFormat: Text.PlainText
                    font: theme.font("Teodor-Light", 20)
                    color: theme.color("GreyscaleBlack")
                    wrapMode: Text.WordWrap
                }
            }
        }
    }
}
