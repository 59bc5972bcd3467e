import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quenmarta.Styles

// A StyledTextField at rest, drawn without one: its frame and its text (the
// start of it), or the placeholder while the text is empty, in the same
// place. A card shows faces in place of its controls until it is used; the
// face asks for its control when it takes the focus (`taken` with no point)
// or is clicked (`taken` with the point, in the face's coordinates). It is
// a bare control, so that it takes its palette and font where the field does.
Control {
    id: face

    property string text: ""
    property string label: ""
    property string placeholderText: ""
    property string errorText: ""
    readonly property bool hasError: face.errorText !== ""

    signal taken(point at, bool clicked)

    Layout.margins: Styles.controlMargin
    implicitWidth: 200
    implicitHeight: 40
    // As the field's padding: the text stays clear of a button over its end.
    rightPadding: 6
    // Disabled controls are drawn faded in both themes.
    opacity: face.enabled ? 1.0 : 0.5
    focusPolicy: Qt.TabFocus
    onActiveFocusChanged: if (face.activeFocus) face.taken(Qt.point(0, 0), false)

    Accessible.role: Accessible.EditableText
    // Named as the field is: by its label, else its placeholder.
    Accessible.name: face.label !== "" ? face.label : face.placeholderText
    Accessible.description: face.text
    Accessible.focusable: true

    ToolTip.delay: 500
    ToolTip.text: face.errorText
    ToolTip.visible: face.hasError && hover.hovered

    HoverHandler { id: hover }
    TapHandler { onTapped: (point) => face.taken(point.position, true) }

    background: Rectangle {
        radius: Styles.controlRadius
        color: face.palette.base
        border.width: face.hasError ? Styles.focusFrameWidth : 1
        border.color: face.hasError ? Styles.redCrayon : face.palette.mid
    }

    Text {
        x: 10
        y: 6
        width: face.width - x - face.rightPadding
        height: face.height - 12
        verticalAlignment: Text.AlignVCenter
        clip: true
        font: face.font
        text: face.text !== "" ? face.text : face.placeholderText
        color: face.text !== "" ? face.palette.text : face.palette.placeholderText
    }
}
