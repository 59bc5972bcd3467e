pragma Singleton
import QtQuick
import QtQuick.Controls.Basic

// What the cards share in handing over from their faces to their controls:
// the control takes the focus its face took, from the keyboard or from a
// click at `at` (in the face's coordinates, which are the control's).
QtObject {
    // A click puts the field's cursor where it was clicked.
    function handOverField(field: TextField, at: point, clicked: bool) {
        if (field === null)
            return
        field.forceActiveFocus(clicked ? Qt.MouseFocusReason : Qt.TabFocusReason)
        if (clicked)
            field.cursorPosition = field.positionAt(at.x, at.y)
    }

    // A click opens the combo box's list.
    function handOverChoice(box: ComboBox, clicked: bool) {
        if (box === null)
            return
        box.forceActiveFocus(clicked ? Qt.MouseFocusReason : Qt.TabFocusReason)
        if (clicked)
            box.popup.open()
    }
}
