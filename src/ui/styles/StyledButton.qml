import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// A button with the window's margin and rounded corners. `fill` is the
// background colour; icon-only buttons over a field or in a switch set it to
// Styles.transparent. The tool tip also names the button for screen
// readers, as most of these buttons show only an icon.
Button {
    id: control

    property color fill: control.down ? control.palette.mid : control.palette.button

    Layout.margins: Styles.controlMargin
    // Disabled controls are drawn faded in both themes.
    opacity: control.enabled ? 1.0 : 0.5
    display: AbstractButton.IconOnly
    hoverEnabled: true
    ToolTip.delay: 500
    ToolTip.visible: control.hovered && control.ToolTip.text !== ""
    Accessible.name: control.ToolTip.text

    background: Rectangle {
        implicitWidth: 40
        implicitHeight: 40
        radius: Styles.controlRadius
        color: control.fill
        border.color: Styles.focusFrame
        border.width: control.visualFocus ? Styles.focusFrameWidth : 0
    }
}
