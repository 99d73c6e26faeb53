import QtQuick
import QtQuick.Controls
import Velmora.Views

// The sign-in panel's content; `panel` is the LoginView that hosts it.
Rectangle {
    id: root
    objectName: "loginPanel"
    color: "transparent"

    readonly property color greyscaleWhite: "#F6F6F4"
    readonly property color greyscaleBlack: "#121214"
    readonly property color transparentBlack40: Qt.rgba(0, 0, 0, 0.4)

    // Only the two top corners are rounded.
    Rectangle {
        anchors.fill: parent
        radius: 20
        color: root.greyscaleWhite
    }
    Rectangle {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: parent.height / 2
        color: root.greyscaleWhite
    }

    Text {
        id: label
        objectName: "loginTitle"
        anchors { top: parent.top; topMargin: 10; left: parent.left; right: parent.right }
        height: 31
        text: "Sign in to get your looks"
        color: root.greyscaleBlack
        font.family: "Teodor-Light"
        font.pixelSize: 28
        horizontalAlignment: Text.AlignHCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Text {
        id: descriptionlabel
        objectName: "loginDescription"
        anchors { top: label.bottom; topMargin: 12; left: parent.left; right: parent.right }
        height: 32
        text: "Use account from mobile app\nto get all your looks from closet"
        color: root.transparentBlack40
        font.family: "TTHoves-Medium"
        font.pixelSize: 12
        horizontalAlignment: Text.AlignHCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: "Use account from mobile app to get all your looks from closet"
    }

    AbstractButton {
        id: closeButton
        objectName: "closeButton"
        anchors { top: parent.top; topMargin: 10; right: parent.right; rightMargin: 12 }
        width: 32
        height: 32
        padding: 0
        // A click leaves the keyboard where it was; Tab still reaches it.
        focusPolicy: Qt.TabFocus
        Accessible.name: "Close"
        onClicked: panel.closeTap()
        KeyPress {}
        Text {
            anchors.centerIn: parent
            text: "\u2715"
            font.pixelSize: 18
            color: root.greyscaleBlack
        }
        HoverHandler {
            cursorShape: Qt.PointingHandCursor
        }
        FocusRing {}
    }

    component ProviderButton: AbstractButton {
        id: button
        property string title
        property string glyph
        signal tapped()
        height: 44
        padding: 0
        focusPolicy: Qt.TabFocus
        Accessible.name: title
        onClicked: tapped()
        KeyPress {}
        background: Rectangle {
            radius: 22
            color: root.greyscaleWhite
            border.width: 1
            border.color: "#DADADA"
        }
        Row {
            anchors.centerIn: parent
            spacing: 10
            Text {
                text: button.glyph
                font.pixelSize: 16
                font.bold: true
                color: root.greyscaleBlack
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: button.title
                font.family: "TTHoves-Medium"
                font.pixelSize: 12
                color: root.greyscaleBlack
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        HoverHandler {
            enabled: button.enabled
            cursorShape: Qt.PointingHandCursor
        }
        FocusRing {}
    }

    Column {
        id: buttons
        anchors { verticalCenter: parent.verticalCenter; left: parent.left; right: parent.right
                  leftMargin: 63.5; rightMargin: 63.5 }
        spacing: 12
        // Laid out, but neither visible nor clickable.
        ProviderButton {
            objectName: "appleButton"
            width: parent.width
            title: "APPLE"
            glyph: "\uF8FF"
            enabled: false
            opacity: 0
            Accessible.ignored: true
            onTapped: panel.appleTap()
        }
        ProviderButton {
            objectName: "googleButton"
            width: parent.width
            title: "GOOGLE"
            glyph: "G"
            enabled: panel.googleOffNote.length === 0
            opacity: enabled ? 1 : 0.4
            Accessible.description: panel.googleOffNote
            onTapped: panel.googleTap()
        }
        Text {
            objectName: "googleOffNote"
            width: parent.width
            visible: panel.googleOffNote.length > 0
            text: panel.googleOffNote
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: root.transparentBlack40
            font.family: "TTHoves-Regular"
            font.pixelSize: 11
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    Text {
        id: termsLabel
        objectName: "termsLabel"
        anchors { bottom: parent.bottom; bottomMargin: 19; left: parent.left; right: parent.right
                  leftMargin: 40; rightMargin: 40 }
        height: 44
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: root.transparentBlack40
        font.family: "TTHoves-Regular"
        font.pixelSize: 12
        textFormat: Text.StyledText
        linkColor: root.transparentBlack40
        // Qt lists a text's links on the accessibility bus as showing even while the text is hidden: the
        // closed panel's text carries none.
        function link(address, words) {
            return address.length > 0 && termsLabel.visible ? "<a href=\"" + address + "\">" + words + "</a>"
                                                            : "<u>" + words + "</u>"
        }
        text: "By continuing, you agree to VELMORA's " + link(panel.privacyPolicyUrl, "Privacy Policy")
              + " and " + link(panel.termsUrl, "Terms of Use")
        Accessible.role: Accessible.StaticText
        Accessible.name: "By continuing, you agree to VELMORA's Privacy Policy and Terms of Use"
        onLinkActivated: (address) => panel.openLink(address)
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.NoButton
            cursorShape: parent.hoveredLink ? Qt.PointingHandCursor : Qt.ArrowCursor
        }
        // Where a link's words lie in the laid-out text, as the mouse finds them; on their first line when
        // they are wrapped.
        function linkArea(address, w, h, laidOut) {
            let left = w, top = h, right = -1, bottom = -1
            const line = font.pixelSize * 1.2
            for (let y = 1; y < h && y < top + line && laidOut.length > 0; y += 2)
                for (let x = 1; x < w; x += 2)
                    if (linkAt(x, y) === address) {
                        left = Math.min(left, x); right = Math.max(right, x)
                        top = Math.min(top, y); bottom = Math.max(bottom, y)
                    }
            return right < 0 ? Qt.rect(0, 0, 0, 0) : Qt.rect(left - 2, top - 2, right - left + 4, bottom - top + 4)
        }
        // The links as Tab reaches them: a stop over each one's words. A screen reader finds them in the
        // text itself, so these stay out of its way.
        Repeater {
            model: [{address: panel.privacyPolicyUrl, words: "Privacy Policy"},
                    {address: panel.termsUrl, words: "Terms of Use"}]
            Item {
                required property var modelData
                readonly property rect area: termsLabel.linkArea(modelData.address, termsLabel.width,
                                                                 termsLabel.height, termsLabel.text)
                objectName: "termsLink"
                x: area.x; y: area.y; width: area.width; height: area.height
                visible: modelData.address.length > 0 && area.width > 0
                activeFocusOnTab: visible
                Accessible.role: Accessible.Link
                Accessible.name: modelData.words
                Accessible.ignored: true
                KeyPress { onActivated: panel.openLink(modelData.address) }
            }
        }
    }
}
