import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// A text field with the window's margin and rounded corners. While
// `errorText` is not empty the field is framed in red and the error is shown
// in a tool tip while the field is hovered or has the focus. A text longer
// than the field shows its start while the field is not being edited.
// `label` names the field for screen readers, as the title of its column
// does on screen; the placeholder text then describes it.
TextField {
    id: control

    property string label: ""
    property string errorText: ""
    readonly property bool hasError: control.errorText !== ""

    Layout.margins: Styles.controlMargin
    // Disabled controls are drawn faded in both themes.
    opacity: control.enabled ? 1.0 : 0.5
    hoverEnabled: true
    Accessible.name: control.label !== "" ? control.label : control.placeholderText
    Accessible.description: control.hasError ? control.errorText : control.placeholderText
    ToolTip.delay: 500
    ToolTip.text: control.hasError ? control.errorText : ""
    ToolTip.visible: control.ToolTip.text !== "" && (control.hovered || control.activeFocus)

    onTextChanged: if (!control.activeFocus) control.cursorPosition = 0
    // Taking the focus puts the cursor at the end unless text is selected; a
    // click then moves it to where it was pressed.
    onActiveFocusChanged: {
        if (!control.activeFocus)
            control.cursorPosition = 0
        else if (control.selectedText === "")
            control.cursorPosition = control.length
    }

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 40
        radius: Styles.controlRadius
        color: control.palette.base
        border.width: control.hasError || control.activeFocus ? Styles.focusFrameWidth : 1
        border.color: control.hasError ? Styles.redCrayon
                    : control.activeFocus ? Styles.focusFrame : control.palette.mid
    }
}
