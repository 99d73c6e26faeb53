import QtQuick

GuidePage {
    imageName: "teams_button1"
    title: "Wear digital clothing in MS Teams"
    aspect: 1.5978260869565217
    rows: selector.teamsRows
}
