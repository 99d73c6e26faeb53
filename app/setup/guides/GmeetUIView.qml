import QtQuick

GuidePage {
    imageName: "gmeet_button3"
    title: "Wear digital clothing in Google Meet"
    aspect: 1.5157894736842106
    rows: selector.gmeetRows
}
