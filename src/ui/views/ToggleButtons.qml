import QtQuick
import Quenmarta.Styles

// A switch drawn as two icon buttons in one place: the off button while
// `value` is false, the on button while it is true. Both only emit
// `clicked`; the value changes when the view model says so. `name` names
// the switch for screen readers.
Item {
    id: root

    required property bool value
    property string name

    signal clicked()

    implicitWidth: Math.max(offButton.implicitWidth, onButton.implicitWidth)
    implicitHeight: 50

    StyledButton {
        id: offButton
        objectName: "offButton"
        anchors.fill: parent
        anchors.margins: 0
        fill: Styles.transparent
        visible: !root.value
        icon.source: Icons.toggleSwitchOffOutline
        Accessible.name: root.name + ": off"
        icon.width: 40
        icon.height: 40
        onClicked: root.clicked()
    }

    StyledButton {
        id: onButton
        objectName: "onButton"
        anchors.fill: parent
        anchors.margins: 0
        fill: Styles.transparent
        visible: root.value
        icon.source: Icons.toggleSwitch
        Accessible.name: root.name + ": on"
        icon.width: 40
        icon.height: 40
        onClicked: root.clicked()
    }
}
