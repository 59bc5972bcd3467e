import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Controls.impl
import QtQuick.Layouts
import Quenmarta.Styles

// An EditButton at rest, drawn without one: the pencil in the same place. A
// click asks for the button (`taken`). A bare control, for the button's
// palette.
Control {
    id: face

    signal taken()

    Layout.margins: Styles.controlMargin
    implicitWidth: 30
    implicitHeight: 40
    // Disabled controls are drawn faded in both themes.
    opacity: face.enabled ? 1.0 : 0.5

    // The button's tool tip, shown as the button shows it.
    ToolTip.delay: 500
    ToolTip.text: "Edit this pattern"
    ToolTip.visible: hover.hovered

    HoverHandler { id: hover }
    TapHandler { onTapped: face.taken() }

    IconImage {
        anchors.centerIn: parent
        width: 24
        height: 24
        sourceSize.width: 24
        sourceSize.height: 24
        source: Icons.pencil
        color: face.palette.buttonText
    }
}
