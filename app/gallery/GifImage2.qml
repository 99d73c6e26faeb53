import QtQuick

// Shows the animation its creator prepared (the shared loading animation), 150 points square inside
// whatever frame its container gives it.
Item {
    id: root
    property url gifImage
    implicitWidth: 150
    implicitHeight: 150
    AnimatedImage {
        anchors.centerIn: parent
        width: 150
        height: 150
        source: root.gifImage
        // Only while shown: a playing animation makes its window draw every frame.
        playing: visible
        fillMode: Image.PreserveAspectFit
    }
}
