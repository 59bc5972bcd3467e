import QtQuick
import QtQuick.Controls.Basic
import Quenmarta.Styles

// A header of the vertical tab strip: a checkable icon button whose name is
// shown as a tool tip and told to screen readers. The strip's button group
// keeps one of them checked.
Button {
    id: control

    checkable: true
    display: AbstractButton.IconOnly
    hoverEnabled: true
    padding: 10
    icon.width: 40
    icon.height: 40
    // The text colour on the checked tab too (Basic would paint it in
    // brightText, white, which vanishes on the light theme's mid grey).
    icon.color: control.palette.buttonText
    ToolTip.delay: 500
    ToolTip.visible: control.hovered
    Accessible.name: control.ToolTip.text

    background: Rectangle {
        color: control.checked ? control.palette.mid : "transparent"
        Rectangle {
            anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
            width: 3
            color: control.palette.highlight
            visible: control.checked
        }
        FocusFrame {
            anchors.fill: parent
            shown: control.visualFocus
        }
    }
}
