import QtQuick

// The ring round a plain item the keyboard reached (KeyboardFocusRing.h): a control's own ring, shown on
// its keyboard focus instead of on `visualFocus`.
FocusRing {
    objectName: "keyboardFocusRing"
    radius: parent && parent.radius !== undefined ? parent.radius : 0
    shown: parent !== null && parent.activeFocus
}
