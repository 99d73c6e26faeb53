import QtQuick

GuidePage {
    imageName: "zoom_button4"
    title: "Wear digital clothing in Zoom"
    aspect: 1.5157894736842106
    rows: selector.zoomRows
}
