import QtQuick
import QtQuick.Controls.Basic

// A check box framed while it has the keyboard focus (Basic only recolours
// the box's border, in a blue the dark theme hides).
CheckBox {
    id: control

    background: FocusFrame {
        implicitWidth: control.implicitIndicatorWidth
        implicitHeight: control.implicitIndicatorHeight
        radius: 4
        shown: control.visualFocus
    }
}
