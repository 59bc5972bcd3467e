import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// A button with the window's margin and rounded corners. `fill` is the
// background colour; icon-only buttons over a field or in a switch set it to
// Styles.transparent. A button with text is named by its text for screen
// readers; one that shows only an icon by its tool tip, or by `label` where
// the tool tip does not say what it does.
Button {
    id: control

    property color fill: control.down ? control.palette.mid : control.palette.button
    // The name for screen readers, when neither text nor tool tip serves.
    property string label: ""

    Layout.margins: Styles.controlMargin
    // Disabled controls are drawn faded in both themes.
    opacity: control.enabled ? 1.0 : 0.5
    display: AbstractButton.IconOnly
    hoverEnabled: true
    ToolTip.delay: 500
    ToolTip.visible: control.hovered && control.ToolTip.text !== ""
    Accessible.name: control.label !== "" ? control.label
                     : control.text !== "" ? control.text : control.ToolTip.text

    background: Rectangle {
        implicitWidth: 40
        implicitHeight: 40
        radius: Styles.controlRadius
        color: control.fill
        border.color: Styles.focusFrame
        border.width: control.visualFocus ? Styles.focusFrameWidth : 0
    }
}
