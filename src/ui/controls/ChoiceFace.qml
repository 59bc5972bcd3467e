import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Controls.impl
import QtQuick.Layouts
import Quenmarta.Styles

// A StyledComboBox at rest, drawn without one: its background, the current
// choice and the arrows, in the same place. As FieldFace, it asks for its
// control when it takes the focus or is clicked.
Control {
    id: face

    property string text: ""
    property string label: ""

    signal taken(point at, bool clicked)

    Layout.margins: Styles.controlMargin
    implicitWidth: 120
    implicitHeight: 40
    // Disabled controls are drawn faded in both themes.
    opacity: face.enabled ? 1.0 : 0.5
    focusPolicy: Qt.TabFocus
    onActiveFocusChanged: if (face.activeFocus) face.taken(Qt.point(0, 0), false)

    Accessible.role: Accessible.ComboBox
    // Named as the combo box is: by its label, else its choice.
    Accessible.name: face.label !== "" ? face.label : face.text
    Accessible.focusable: true

    TapHandler { onTapped: (point) => face.taken(point.position, true) }

    background: Rectangle {
        radius: Styles.controlRadius
        color: face.palette.button
    }

    Text {
        x: 12
        y: 6
        width: arrows.x - x - 1
        height: face.height - 12
        verticalAlignment: Text.AlignVCenter
        clip: true
        font: face.font
        text: face.text
        color: face.palette.buttonText
    }

    ColorImage {
        id: arrows
        x: face.width - arrows.width
        y: (face.height - arrows.height) / 2
        color: face.palette.dark
        defaultColor: "#353637"
        source: "qrc:/qt-project.org/imports/QtQuick/Controls/Basic/images/double-arrow.png"
        opacity: face.enabled ? 1 : 0.3
    }
}
