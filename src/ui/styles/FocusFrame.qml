import QtQuick

// The frame drawn around a control while it has the keyboard focus; lay it
// over the control's background. `shown` is usually the control's
// visualFocus (focus that came from the keyboard).
Rectangle {
    property bool shown: false

    color: "transparent"
    radius: Styles.controlRadius
    border.color: Styles.focusFrame
    border.width: Styles.focusFrameWidth
    visible: shown
}
