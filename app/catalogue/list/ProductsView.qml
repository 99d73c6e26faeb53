import QtQuick
import Velmora.Views

// The catalogue screen: header, grid of looks (or the filters' empty message), progress bar, the bottom
// gradient with the sign-in or filter button, and the empty states. State and actions are the screen's
// (context property "screen").
Item {
    id: root

    readonly property int nftTab: 0
    readonly property int exploreTab: 1

    Column {
        id: column
        anchors.fill: parent
        spacing: 20

        Item {
            id: header
            width: parent.width
            height: screen.currentState === root.exploreTab ? 32
                  : screen.currentState === root.nftTab ? collectiblesTitle.implicitHeight : 0
            LookvaultSegmentedTabs {
                objectName: "lookvaultTabs"
                visible: screen.currentState === root.exploreTab
                anchors.horizontalCenter: parent.horizontalCenter
                y: -10 + 10
                options: screen.lookvaultTabs
                preselectedIndex: screen.selectedLookvaultTab
                realUser: screen.realUser
                onSelected: (index) => screen.selectedLookvaultTab = index
                onLoginRequested: screen.requestLogin()
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                id: collectiblesTitle
                visible: screen.currentState === root.nftTab
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("My Collectibles")
                font: theme.font("Teodor-Light", 20)
                color: theme.color("GreyscaleBlack")
            }
        }

        Item {
            id: mainArea
            width: parent.width
            height: column.height - header.height - column.spacing

            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                objectName: "noItemsForFilters"
                visible: screen.showEmptyViewForFilters
                anchors.centerIn: parent
                text: qsTr("No items,\n👇 change filters.")
                font: theme.font("Teodor-Light", 25)
                color: theme.color("GreyscaleGrey")
                horizontalAlignment: Text.AlignHCenter
            }

            GridView {
                id: grid
                objectName: "productGrid"
                visible: !screen.showEmptyViewForFilters && !screen.showSkeletonView
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                clip: true
                cellWidth: width / 2
                cellHeight: 297 + 20
                bottomMargin: 137
                // Under the bottom fade: the keyboard's ring is scrolled above it.
                readonly property real coveredBottom: bottomOverlay.height
                boundsBehavior: Flickable.StopAtBounds
                model: screen.shownProducts
                Accessible.role: Accessible.List
                Accessible.name: qsTr("Looks")
                delegate: Item {
                    width: grid.cellWidth
                    height: grid.cellHeight
                    ProductCell {
                        objectName: "productCell" + model.itemId
                        anchors.horizontalCenter: parent.horizontalCenter
                        itemId: model.itemId
                        title: model.title
                        vendor: model.vendor
                        imageUrl: model.imageUrl
                        lensId: model.lensId
                        inCloset: model.inCloset
                        collectible: model.isNft && model.hasNftLink
                        selected: model.lensId === screen.selectedLensId
                        realUser: screen.realUser
                        clickable: screen.allowsHitTesting
                        onClicked: screen.applyProduct(model.itemId)
                        onDetailsClicked: screen.showDetails(model.itemId)
                        onFavoriteClicked: screen.toggleFavorite(model.itemId, model.inCloset)
                    }
                    Component.onCompleted: screen.loadNextPageIfNeeded(model.itemId)
                }
                Connections {
                    target: screen
                    function onScrollToRow(row) { grid.positionViewAtIndex(row, GridView.Center) }
                }
            }

            GridView {
                objectName: "skeletonGrid"
                visible: screen.showSkeletonView && !screen.showEmptyViewForFilters
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                interactive: false
                cellWidth: width / 2
                cellHeight: 297 + 20
                model: 4
                delegate: Item {
                    width: grid.cellWidth
                    height: 297 + 20
                    SkeletonCell {
                        anchors.horizontalCenter: parent.horizontalCenter
                        index: model.index
                    }
                }
            }

            Item {
                // The bar is drawn at its own size, scaled to the screen's.
                objectName: "progressBar"
                visible: screen.showProgress
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.top: parent.top
                width: 236
                height: 3
                Accessible.role: Accessible.ProgressBar
                Accessible.name: qsTr("Loading looks")
                BarProgressView {
                    anchors.centerIn: parent
                    transform: Scale {
                        origin.x: 80
                        origin.y: 2
                        xScale: 236 / 160
                        yScale: 3 / 4
                    }
                }
            }

            Item {
                id: bottomOverlay
                objectName: "bottomFade"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 137
                Image {
                    anchors.fill: parent
                    source: theme.image("bottomGradient")
                    enabled: false
                    fillMode: Image.Stretch
                }
                Rectangle {
                    id: signInButton
                    objectName: "signInButton"
                    visible: !screen.realUser
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 24
                    width: signInText.implicitWidth + 28
                    height: signInText.implicitHeight + 18
                    radius: height / 2
                    color: theme.color("GreyscaleBlack")
                    Accessible.role: Accessible.Button
                    Accessible.name: signInText.text
                    Accessible.onPressAction: screen.signIn()
                    KeyPress {}
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        id: signInText
                        anchors.centerIn: parent
                        text: qsTr("log in to explore more").toUpperCase()
                        font: theme.font("TTHoves-Medium", 12)
                        color: theme.color("GreyscaleWhite")
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: screen.signIn()
                    }
                }
                Rectangle {
                    id: filterButton
                    objectName: "filterButton"
                    readonly property bool selected: screen.selectedFiltersCount > 0
                    visible: screen.realUser && screen.currentState === root.exploreTab
                             && screen.selectedLookvaultTab !== 0
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 24
                    width: selected ? 120 : 100
                    height: 40
                    radius: 20
                    color: selected ? theme.color("GreyscaleBlack") : theme.color("GreyscaleWhite")
                    opacity: selected ? 1 : 0.9
                    Accessible.role: Accessible.Button
                    Accessible.name: selected ? qsTr("Filter, %1 selected").arg(screen.selectedFiltersCount)
                                              : qsTr("Filter")
                    Accessible.onPressAction: screen.toggleFilters()
                    KeyPress {}
                    Row {
                        anchors.centerIn: parent
                        spacing: 4
                        Image {
                            anchors.verticalCenter: parent.verticalCenter
                            source: theme.image(filterButton.selected ? "filterIcon.inverted" : "filterIcon")
                            sourceSize: Qt.size(12, 12)
                            width: 12
                            height: 12
                            scale: 1.5
                        }
                        Text {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            anchors.verticalCenter: parent.verticalCenter
                            leftPadding: 4
                            text: qsTr("filter").toUpperCase()
                            font: theme.font(filterButton.selected ? "TTHoves-Medium" : "TTHoves-Regular", 12)
                            color: filterButton.selected ? theme.color("GreyscaleWhite") : theme.color("GreyscaleBlack")
                        }
                        Rectangle {
                            visible: filterButton.selected
                            anchors.verticalCenter: parent.verticalCenter
                            width: 14
                            height: 14
                            radius: 7
                            color: theme.color("ColorRed")
                            Text {
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                objectName: "filterCount"
                                anchors.centerIn: parent
                                text: screen.selectedFiltersCount
                                font: theme.font("TTHoves-Medium", 10)
                                color: theme.color("GreyscaleWhite")
                            }
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: screen.toggleFilters()
                    }
                }
            }

            Loader {
                anchors.fill: parent
                active: screen.selectedLookvaultTab === 0 && screen.showEmptyViewForFavorites
                sourceComponent: emptyStateBlock
                property string message: qsTr("You don't have favorites yet")
            }
            Loader {
                anchors.fill: parent
                active: screen.currentState === root.nftTab && screen.showEmptyViewForNFTs
                sourceComponent: emptyStateBlock
                property string message: qsTr("You don't have collectibles yet")
            }
        }
    }

    // While another part of the window holds the mouse (the page's curtain, a panel), the screen takes
    // none; the keyboard stays on the control it is on, where a disabled screen would drop it.
    MouseShield { shielding: !screen.allowsHitTesting }

    Component {
        id: emptyStateBlock
        Column {
            objectName: "emptyState"
            Item { width: 1; height: (parent.height - message.height - explore.height) / 2 }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                id: message
                width: parent.width
                text: parent.parent ? parent.parent.message : ""
                font: theme.font("Teodor-Light", 25)
                color: theme.color("GreyscaleBlack")
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }
            Item { width: 1; height: (parent.height - message.height - explore.height) / 2 }
            ExploreLookvaultButton {
                id: explore
                anchors.horizontalCenter: parent.horizontalCenter
                bottomPadding: 24
                onClicked: screen.openLookvaultAll()
            }
        }
    }
}
