import QtQuick
import QtQuick.Controls.Basic
import Quenmarta.Styles

// A flat button drawn as a link; a click asks the desktop to open `target`.
// Its tool tip names it for screen readers.
AbstractButton {
    id: control

    property url target

    hoverEnabled: true
    padding: 4
    ToolTip.delay: 500
    ToolTip.visible: control.hovered && control.ToolTip.text !== ""
    Accessible.name: control.ToolTip.text
    onClicked: Qt.openUrlExternally(control.target)

    background: FocusFrame {
        radius: 4
        shown: control.visualFocus
    }
}
