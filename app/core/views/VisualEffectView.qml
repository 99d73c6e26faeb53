import QtQuick

// A translucent backdrop for text over other content. Blending and material are taken once, when the view
// is made: later changes are not applied.
Item {
    id: root
    // 0: behind the window, 1: within the window.
    property int blendingMode: 1
    // 0: the appearance-based material.
    property int material: 0

    property int appliedBlendingMode: -1
    property int appliedMaterial: -1
    Component.onCompleted: {
        appliedBlendingMode = blendingMode
        appliedMaterial = material
    }

    Rectangle {
        anchors.fill: parent
        color: root.appliedMaterial === 0 ? Qt.rgba(0.96, 0.96, 0.96, 0.82) : Qt.rgba(0.15, 0.15, 0.17, 0.82)
        opacity: root.appliedBlendingMode === 0 ? 0.95 : 1.0
    }
}
