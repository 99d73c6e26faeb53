import QtQuick

// Plays the application's GIF resource of this name by itself; a missing resource leaves an empty area.
AnimatedImage {
    id: root
    property string name
    source: name.length > 0 ? "qrc:/app/" + name + ".gif" : ""
    // Only while shown: a playing animation makes its window draw every frame.
    playing: visible
    fillMode: Image.PreserveAspectFit
    onStatusChanged: {
        if (status === AnimatedImage.Error)
            console.info("Cannot get image " + name)
    }
}
