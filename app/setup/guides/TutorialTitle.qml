import QtQuick

// A guide page's header: the platform's logo and the page title.
Row {
    property string imageName
    property string title
    spacing: 8
    topPadding: 15
    bottomPadding: 25
    Image {
        anchors.verticalCenter: parent.verticalCenter
        width: 40; height: 40
        sourceSize: Qt.size(80, 80)
        source: "qrc:/app/images/" + parent.imageName + ".svg"
        Accessible.ignored: true
    }
    Text {
        objectName: "guideTitle"
        anchors.verticalCenter: parent.verticalCenter
        text: parent.title
        color: "#121214"
        font.family: "Teodor-Light"; font.pixelSize: 35
        Accessible.role: Accessible.Heading; Accessible.name: text
    }
}
