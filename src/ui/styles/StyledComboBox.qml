import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// A combo box with the window's margin and rounded corners. `label` names
// it for screen readers, as the title of its column does on screen.
ComboBox {
    id: control

    property string label: ""

    Accessible.name: control.label !== "" ? control.label : control.displayText
    Layout.margins: Styles.controlMargin
    // Disabled controls are drawn faded in both themes.
    opacity: control.enabled ? 1.0 : 0.5
    // The entry under the pointer is highlighted, as in the other controls.
    hoverEnabled: true

    background: Rectangle {
        implicitWidth: 120
        implicitHeight: 40
        radius: Styles.controlRadius
        color: control.down ? control.palette.mid : control.palette.button
        border.color: Styles.focusFrame
        border.width: control.visualFocus ? Styles.focusFrameWidth : 0
    }
}
