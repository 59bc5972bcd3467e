import QtQuick
import QtQuick.Controls.Basic

// A check box framed while it has the keyboard focus (Basic only recolours
// the box's border, in a blue the dark theme hides). `label` names it for
// screen readers when it shows no text of its own.
CheckBox {
    id: control

    property string label: ""

    Accessible.name: control.text !== "" ? control.text : control.label
    background: FocusFrame {
        implicitWidth: control.implicitIndicatorWidth
        implicitHeight: control.implicitIndicatorHeight
        radius: 4
        shown: control.visualFocus
    }
}
