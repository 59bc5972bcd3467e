pragma Singleton
import QtQuick
import QtQuick.Controls.Basic

// What the cards share in handing over from their faces to their controls.
QtObject {
    // The item named `name` in the tree under `item`, or null.
    function findNamed(item, name) {
        if (item.objectName === name)
            return item
        const children = item.children
        for (let i = 0; i < children.length; ++i) {
            const found = findNamed(children[i], name)
            if (found !== null)
                return found
        }
        return null
    }

    // Gives `control` the focus its face took: from the keyboard, or from a
    // click at `at` (in the face's coordinates, which are the control's),
    // which opens a combo box's list or puts a field's cursor there.
    function handOver(control, at, clicked) {
        control.forceActiveFocus(clicked ? Qt.MouseFocusReason : Qt.TabFocusReason)
        if (!clicked)
            return
        const box = control as ComboBox
        if (box !== null) {
            box.popup.open()
            return
        }
        const field = control as TextField
        if (field !== null)
            field.cursorPosition = field.positionAt(at.x, at.y)
    }
}
