import QtQuick

// One call platform's guide: its header over a blurred band, and the numbered steps below.
Item {
    id: page
    property string imageName
    property string title
    property var rows: []
    property real aspect: 1.5157894736842106
    // Only the page in front plays its clips; pages waiting beside the chooser stay still.
    property bool inFront: false
    readonly property int stepCount: steps.count

    clip: true
    Image {
        anchors.fill: parent
        source: "qrc:/app/images/lookvault_background.svg"
        fillMode: Image.Stretch
        Accessible.ignored: true
    }
    ListView {
        id: steps
        objectName: "stepList"
        anchors { fill: parent; topMargin: 30 }
        model: page.rows
        cacheBuffer: 4000
        spacing: 0
        Accessible.role: Accessible.List
        Accessible.name: page.title
        delegate: TutorialItem {
            required property var modelData
            width: steps.width
            number: modelData.id
            title: modelData.title
            videoName: modelData.videoName
            hasVideo: modelData.hasVideo
            additionalText: modelData.additionalText
            hasAdditionalText: modelData.hasAdditionalText
            linuxNotes: modelData.linuxNotes
            aspect: page.aspect
            pageInFront: page.inFront
            topPadding: modelData.id === "1" ? 70 : 0
        }
    }
    Rectangle {
        objectName: "headerBand"
        width: parent.width; height: 90
        color: "#D9F3F1EC"
        Accessible.ignored: true
    }
    TutorialTitle {
        anchors.horizontalCenter: parent.horizontalCenter
        imageName: page.imageName
        title: page.title
    }
}
