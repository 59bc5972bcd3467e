import QtQuick
import QtQuick.Controls.Basic

// A flat button drawn as a link; a click asks the desktop to open `target`.
AbstractButton {
    id: control

    property url target

    hoverEnabled: true
    padding: 4
    ToolTip.delay: 500
    ToolTip.visible: control.hovered && control.ToolTip.text !== ""
    onClicked: Qt.openUrlExternally(control.target)
}
